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

void LoginThrottle::expire(Times& failures, std::int64_t now) {
  while (!failures.empty() && failures.front() <= now - m_window) failures.pop_front();
}

void LoginThrottle::sweep(std::int64_t now) {
  // Keys that stopped failing are dropped once the maps grow, so that
  // guessing across many names cannot grow memory without bound.
  constexpr std::size_t kSweepAt = 10000;
  for (auto* map : {&m_accounts, &m_addresses}) {
    if (map->size() < kSweepAt) continue;
    for (auto it = map->begin(); it != map->end();) {
      expire(it->second, now);
      it = it->second.empty() ? map->erase(it) : std::next(it);
    }
  }
}

std::optional<LoginThrottle::Attempt> LoginThrottle::begin(const std::string& account,
                                                           const std::string& address) {
  std::lock_guard lock(m_mutex);
  std::int64_t now = m_clock();
  sweep(now);
  Times& by_account = m_accounts[account];
  Times& by_address = m_addresses[address];
  expire(by_account, now);
  expire(by_address, now);
  if (static_cast<int>(by_account.size()) >= m_per_account ||
      static_cast<int>(by_address.size()) >= m_per_address)
    return std::nullopt;
  by_account.push_back(now);
  by_address.push_back(now);
  return Attempt{account, address, now};
}

void LoginThrottle::succeeded(const Attempt& attempt) {
  std::lock_guard lock(m_mutex);
  m_accounts.erase(attempt.account);
  auto it = m_addresses.find(attempt.address);
  if (it == m_addresses.end()) return;
  // The times are in order; the attempt's own entry is the last one with its time.
  auto& times = it->second;
  for (auto entry = times.rbegin(); entry != times.rend(); ++entry)
    if (*entry == attempt.at) {
      times.erase(std::next(entry).base());
      break;
    }
  if (times.empty()) m_addresses.erase(it);
}

RegistrationLimit::RegistrationLimit(model::Clock clock, int per_address, int window_seconds)
    : m_clock(std::move(clock)), m_limit(per_address), m_window(window_seconds) {}

bool RegistrationLimit::take(const std::string& address) {
  std::lock_guard lock(m_mutex);
  std::int64_t now = m_clock();
  if (m_addresses.size() >= 10000)
    std::erase_if(m_addresses, [&](const auto& entry) {
      return entry.second.empty() || entry.second.back() <= now - m_window;
    });
  auto& times = m_addresses[address];
  while (!times.empty() && times.front() <= now - m_window) times.pop_front();
  if (static_cast<int>(times.size()) >= m_limit) return false;
  times.push_back(now);
  return true;
}

void RegistrationLimit::give_back(const std::string& address) {
  std::lock_guard lock(m_mutex);
  auto it = m_addresses.find(address);
  if (it != m_addresses.end() && !it->second.empty()) it->second.pop_back();
}

std::string create_session(store::AccountStore& accounts, std::int64_t user_id, std::int64_t now) {
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  char encoded[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(encoded, sizeof encoded, random.data(), random.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string token(encoded);
  accounts.insert_session(token_hash(token), user_id, now + kSessionSeconds, now);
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
  auto row = store::AccountStore(db).find_session(digest);
  if (!row || row->expires_at <= now) return std::nullopt;
  Session session{row->user_id, row->expires_at};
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
