/*
 * Hashes session tokens, hashes and checks passwords, and counts sign-in and registration
 * attempts. Tokens are 32 random bytes in URL-safe base64, and only their 32-byte generic hash is
 * ever stored or used as a map key. Password work goes through a two-slot semaphore. The throttle
 * and the registration limit run inside the caller's write transaction, in the same order each
 * time: lock, drop old rows, count, then take a slot. SessionCache answers from its map, falls
 * back to the database, and uses an epoch counter so that a sign-out is not undone by a lookup
 * already in flight.
 */
#include "http/auth.h"

#include <sodium.h>

#include <array>

#include "store/limit_store.h"

namespace lumeno::http {
namespace {

// Unkeyed and deterministic: the same token always gives the same digest, which the session rows
// and the cache map both rely on.
std::array<unsigned char, 32> token_hash(std::string_view token) {
  std::array<unsigned char, 32> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                     0);
  return digest;
}

// Empty (no Authorization header) or over 256 bytes is refused before any hashing or query.
bool plausible_token(std::string_view token) {
  return !token.empty() && token.size() <= 256;
}

// The raw digest bytes as a string; resolve() builds the same key for remember().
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

// A real hash of random bytes at the same cost, so verify_dummy() takes as long as a real check.
// If hashing fails, this stays empty and verify_dummy() does nothing.
PasswordHasher::PasswordHasher(HashCost cost) : m_cost(cost) {
  std::array<unsigned char, 16> random{};
  randombytes_buf(random.data(), random.size());
  m_dummy_hash =
      hash(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
}

std::string PasswordHasher::hash(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  // At most two argon2id runs hold a slot at once; the others block here.
  m_slots.acquire();
  int rc =
      crypto_pwhash_str(out, password.data(), password.size(), m_cost.ops_limit, m_cost.mem_limit);
  m_slots.release();
  // A nonzero rc gives an empty string, the documented failure value.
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

LoginThrottle::LoginThrottle(int per_account, int per_address, int window_seconds)
    : m_per_account(per_account), m_per_address(per_address), m_window(window_seconds) {}

std::optional<LoginThrottle::Attempt> LoginThrottle::begin(store::Connection& db,
                                                           const std::string& account,
                                                           const std::string& address,
                                                           std::int64_t now) {
  store::LimitStore limits(db);
  limits.lock_attempts();
  // The start of the window, used for both the purge and the counts; for example, now 1000 with a
  // 60-second window gives 940.
  std::int64_t since = now - m_window;
  limits.forget_attempts(since);
  // With per_account 5, a sixth attempt is refused while five slots are held. A slot is added only
  // once both counts pass.
  if (limits.attempts_of_account(account, since) >= m_per_account ||
      limits.attempts_from_address(address, since) >= m_per_address)
    return std::nullopt;
  return Attempt{limits.add_attempt(account, address, now), account};
}

void LoginThrottle::succeeded(store::Connection& db, const Attempt& attempt) {
  store::LimitStore limits(db);
  limits.remove_attempt(attempt.slot);
  // Clears the account's earlier failures too; the address keeps its count of other accounts'
  // attempts.
  limits.clear_account(attempt.account);
}

RegistrationLimit::RegistrationLimit(int per_address, int window_seconds)
    : m_limit(per_address), m_window(window_seconds) {}

std::optional<std::int64_t> RegistrationLimit::take(store::Connection& db,
                                                    const std::string& address, std::int64_t now) {
  store::LimitStore limits(db);
  limits.lock_registrations();
  std::int64_t since = now - m_window;
  limits.forget_registrations(since);
  if (limits.registrations_from(address, since) >= m_limit) return std::nullopt;
  return limits.add_registration(address, now);
}

void RegistrationLimit::give_back(store::Connection& db, std::int64_t slot) {
  store::LimitStore(db).remove_registration(slot);
}

std::string create_session(store::AccountStore& accounts, std::int64_t user_id, std::int64_t now) {
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  char encoded[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(encoded, sizeof encoded, random.data(), random.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string token(encoded);
  // Expires after kSessionSeconds (36,000 s).
  accounts.insert_session(token_hash(token), user_id, now + kSessionSeconds, now);
  return token;
}

bool end_session(store::AccountStore& accounts, std::string_view token) {
  if (!plausible_token(token)) return false;
  return accounts.delete_session(token_hash(token));
}

std::optional<std::int64_t> SessionCache::find(std::string_view token, std::int64_t now) {
  if (!m_enabled || !plausible_token(token)) return std::nullopt;
  std::string key = token_key(token);
  std::lock_guard lock(m_mutex);
  auto it = m_sessions.find(key);
  if (it == m_sessions.end()) return std::nullopt;
  // A session whose expiry equals now counts as ended and is dropped from the map.
  if (it->second.expires_at <= now) {
    m_sessions.erase(it);
    return std::nullopt;
  }
  return it->second.user_id;
}

std::uint64_t SessionCache::epoch() const {
  std::lock_guard lock(m_mutex);
  return m_epoch;
}

std::optional<std::int64_t> SessionCache::resolve(store::Connection& db, std::string_view token,
                                                  std::int64_t now, std::uint64_t epoch) {
  // The cache may have been filled since serve() looked; a hit needs no query.
  if (auto user = find(token, now)) return user;
  if (!plausible_token(token)) return std::nullopt;
  auto digest = token_hash(token);
  auto row = store::AccountStore(db).find_session(digest);
  // The database row is checked for expiry too, since rows are not deleted when they expire.
  if (!row || row->expires_at <= now) return std::nullopt;
  Session session{row->user_id, row->expires_at};
  remember(std::string(reinterpret_cast<const char*>(digest.data()), digest.size()), session, now,
           epoch);
  return session.user_id;
}

void SessionCache::forget(std::string_view token) {
  if (!m_enabled || !plausible_token(token)) return;
  std::string key = token_key(token);
  std::lock_guard lock(m_mutex);
  m_sessions.erase(key);
  // Bumped after the erase, so any resolve() that took the old epoch cannot put the session back.
  ++m_epoch;
}

void SessionCache::remember(const std::string& digest, Session session, std::int64_t now,
                            std::uint64_t epoch) {
  if (!m_enabled) return;
  std::lock_guard lock(m_mutex);
  // A sign-out ended since this lookup's transaction began: its snapshot
  // may still hold the ended session.
  if (epoch != m_epoch) return;
  // For example, at 100,000 live entries the sweep frees nothing, so the whole map is cleared.
  if (m_sessions.size() >= m_max_entries) {
    std::erase_if(m_sessions, [now](const auto& entry) { return entry.second.expires_at <= now; });
    if (m_sessions.size() >= m_max_entries) m_sessions.clear();
  }
  m_sessions[digest] = session;
}

}  // namespace lumeno::http
