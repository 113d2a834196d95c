/*
 * Keeps per-user state in m_users and a recency list m_recent of users holding replies, all under
 * one mutex. Readers call generation() before their query and then store(). Writes bracket their
 * commit with begin_write() and end_write(), which both drop the user's replies; end_write() also
 * takes a new generation from the shared counter.
 */
#include "http/reply_cache.h"

#include <algorithm>

namespace lumeno::http {

ReplyCache::UserState& ReplyCache::state(std::int64_t user) {
  auto [it, added] = m_users.try_emplace(user);
  // A freshly made state takes a new value from the counter, so a reader holding a generation from
  // a dropped state can never match it.
  if (added) it->second.generation = ++m_counter;
  return it->second;
}

void ReplyCache::drop_entries(UserState& s) {
  // The recent iterator is valid only while entries exist, so a user without entries must not be
  // erased from m_recent.
  if (s.entries.empty()) return;
  m_bytes -= s.bytes;
  s.bytes = 0;
  s.entries.clear();
  m_recent.erase(s.recent);
}

void ReplyCache::forget_if_idle(std::int64_t user) {
  auto it = m_users.find(user);
  if (it != m_users.end() && it->second.entries.empty() && it->second.writes_in_flight == 0)
    m_users.erase(it);
}

void ReplyCache::evict_over_budget() {
  while (m_bytes > m_limits.total_bytes && !m_recent.empty()) {
    // The back of m_recent is the user least recently served or stored.
    std::int64_t user = m_recent.back();
    drop_entries(m_users.at(user));
    forget_if_idle(user);
  }
}

ReplyCache::Text ReplyCache::find(std::int64_t user, const std::string& key) {
  std::lock_guard lock(m_mutex);
  auto it = m_users.find(user);
  if (it == m_users.end()) return nullptr;
  UserState& s = it->second;
  if (s.writes_in_flight > 0) return nullptr;
  auto entry = std::find_if(s.entries.begin(), s.entries.end(),
                            [&](const Entry& e) { return e.key == key; });
  if (entry == s.entries.end()) return nullptr;
  // Rotating moves the hit to the front without reordering the rest, which keeps entries in
  // most-recently-used order.
  std::rotate(s.entries.begin(), entry, entry + 1);
  m_recent.splice(m_recent.begin(), m_recent, s.recent);
  return s.entries.front().reply;
}

std::optional<std::uint64_t> ReplyCache::generation(std::int64_t user) {
  std::lock_guard lock(m_mutex);
  UserState& s = state(user);
  if (s.writes_in_flight > 0) return std::nullopt;
  return s.generation;
}

void ReplyCache::store(std::int64_t user, const std::string& key, std::uint64_t generation,
                       Text reply) {
  // Null, oversized or switched-off replies are dropped before the lock is taken.
  if (!reply || reply->size() > m_limits.entry_bytes || m_limits.entries_per_user == 0) return;
  std::lock_guard lock(m_mutex);
  auto it = m_users.find(user);
  // A missing state means the user's state was dropped after `generation`
  // was taken; a new one has a newer generation, so the reply is stale.
  if (it == m_users.end()) return;
  UserState& s = it->second;
  if (s.writes_in_flight > 0 || s.generation != generation) return;

  if (s.entries.empty())
    s.recent = m_recent.insert(m_recent.begin(), user);
  else
    m_recent.splice(m_recent.begin(), m_recent, s.recent);
  auto old = std::find_if(s.entries.begin(), s.entries.end(),
                          [&](const Entry& e) { return e.key == key; });
  if (old != s.entries.end()) {
    s.bytes -= old->reply->size();
    m_bytes -= old->reply->size();
    s.entries.erase(old);
  }
  s.bytes += reply->size();
  m_bytes += reply->size();
  s.entries.insert(s.entries.begin(), Entry{key, std::move(reply)});
  while (s.entries.size() > m_limits.entries_per_user) {
    s.bytes -= s.entries.back().reply->size();
    m_bytes -= s.entries.back().reply->size();
    s.entries.pop_back();
  }
  evict_over_budget();
}

void ReplyCache::begin_write(std::int64_t user) {
  std::lock_guard lock(m_mutex);
  UserState& s = state(user);
  ++s.writes_in_flight;
  drop_entries(s);
}

void ReplyCache::end_write(std::int64_t user) {
  std::lock_guard lock(m_mutex);
  UserState& s = state(user);
  if (s.writes_in_flight > 0) --s.writes_in_flight;
  // Suppose a reader took generation 5 before this write. The counter now gives a larger value, so
  // that reader's store(user, key, 5, reply) is ignored.
  s.generation = ++m_counter;
  drop_entries(s);
  forget_if_idle(user);
}

std::size_t ReplyCache::bytes() const {
  std::lock_guard lock(m_mutex);
  return m_bytes;
}

}  // namespace lumeno::http
