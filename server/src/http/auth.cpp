#include "http/auth.h"

#include <sodium.h>

#include <array>

namespace lumeno::http {
namespace {

std::array<unsigned char, 32> token_hash(std::string_view token) {
  std::array<unsigned char, 32> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                     0);
  return digest;
}

bool plausible_token(std::string_view token) {
  return !token.empty() && token.size() <= 256;
}

std::string token_key(std::string_view token) {
  auto digest = token_hash(token);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

HashCost HashCost::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimal() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

PasswordHasher::PasswordHasher(HashCost cost) : m_cost(cost) {
  std::array<unsigned char, 16> random{};
  randombytes_buf(random.data(), random.size());
  m_dummy_hash =
      hash(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
}

std::string PasswordHasher::hash(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  m_slots.acquire();
  int rc =
      crypto_pwhash_str(out, password.data(), password.size(), m_cost.ops_limit, m_cost.mem_limit);
  m_slots.release();
  return rc == 0 ? std::string(out) : std::string();
}

bool PasswordHasher::verify(const std::string& stored_hash, std::string_view password) {
  m_slots.acquire();
  int rc = crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size());
  m_slots.release();
  return rc == 0;
}

void PasswordHasher::verify_dummy(std::string_view password) {
  if (!m_dummy_hash.empty()) (void)verify(m_dummy_hash, password);
}

LoginThrottle::LoginThrottle(model::Clock clock, int per_account, int per_address,
                             int window_seconds)
    : m_clock(std::move(clock)),
      m_per_account(per_account),
      m_per_address(per_address),
      m_window(window_seconds) {}

bool LoginThrottle::over(std::deque<std::int64_t>& failures, int limit, std::int64_t now) {
  while (!failures.empty() && failures.front() <= now - m_window) failures.pop_front();
  return static_cast<int>(failures.size()) >= limit;
}

bool LoginThrottle::blocked(const std::string& account, const std::string& address) {
  std::lock_guard lock(m_mutex);
  std::int64_t now = m_clock();
  bool result = false;
  if (auto it = m_accounts.find(account); it != m_accounts.end()) {
    result = over(it->second, m_per_account, now);
    if (it->second.empty()) m_accounts.erase(it);
  }
  if (auto it = m_addresses.find(address); it != m_addresses.end()) {
    result = over(it->second, m_per_address, now) || result;
    if (it->second.empty()) m_addresses.erase(it);
  }
  return result;
}

void LoginThrottle::record_failure(const std::string& account, const std::string& address) {
  std::lock_guard lock(m_mutex);
  std::int64_t now = m_clock();
  // Keys that stopped failing are dropped once the maps grow, so that
  // guessing across many names cannot grow memory without bound.
  constexpr std::size_t kSweepAt = 10000;
  for (auto* map : {&m_accounts, &m_addresses}) {
    if (map->size() < kSweepAt) continue;
    for (auto it = map->begin(); it != map->end();) {
      over(it->second, 1, now);
      it = it->second.empty() ? map->erase(it) : std::next(it);
    }
  }
  m_accounts[account].push_back(now);
  m_addresses[address].push_back(now);
}

void LoginThrottle::record_success(const std::string& account) {
  std::lock_guard lock(m_mutex);
  m_accounts.erase(account);
}

std::string create_session(store::Connection& db, std::int64_t user_id, std::int64_t now) {
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  char encoded[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(encoded, sizeof encoded, random.data(), random.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string token(encoded);
  auto digest = token_hash(token);
  // Expired sessions of this user go at the next sign-in.
  store::Statement(db, "DELETE FROM sessions WHERE user_id = ? AND expires_at <= ?")
      .bind(1, user_id)
      .bind(2, now)
      .run();
  store::Statement(db, "INSERT INTO sessions (token_hash, user_id, expires_at) VALUES (?, ?, ?)")
      .bind_blob(1, digest.data(), static_cast<int>(digest.size()))
      .bind(2, user_id)
      .bind(3, now + kSessionSeconds)
      .run();
  return token;
}

std::optional<std::int64_t> SessionCache::find(std::string_view token, std::int64_t now) {
  if (!plausible_token(token)) return std::nullopt;
  std::string key = token_key(token);
  std::lock_guard lock(m_mutex);
  auto it = m_sessions.find(key);
  if (it == m_sessions.end()) return std::nullopt;
  if (it->second.expires_at <= now) {
    m_sessions.erase(it);
    return std::nullopt;
  }
  return it->second.user_id;
}

std::optional<std::int64_t> SessionCache::resolve(store::Connection& db, std::string_view token,
                                                  std::int64_t now) {
  if (auto user = find(token, now)) return user;
  if (!plausible_token(token)) return std::nullopt;
  auto digest = token_hash(token);
  store::Statement query(db, "SELECT user_id, expires_at FROM sessions WHERE token_hash = ?");
  query.bind_blob(1, digest.data(), static_cast<int>(digest.size()));
  if (!query.step() || query.integer(1) <= now) return std::nullopt;
  Session session{query.integer(0), query.integer(1)};
  remember(std::string(reinterpret_cast<const char*>(digest.data()), digest.size()), session, now);
  return session.user_id;
}

void SessionCache::remember(const std::string& digest, Session session, std::int64_t now) {
  std::lock_guard lock(m_mutex);
  if (m_sessions.size() >= m_max_entries) {
    std::erase_if(m_sessions, [now](const auto& entry) { return entry.second.expires_at <= now; });
    if (m_sessions.size() >= m_max_entries) m_sessions.clear();
  }
  m_sessions[digest] = session;
}

}  // namespace lumeno::http
