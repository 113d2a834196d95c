#pragma once

// Replies of read endpoints kept per user, so that a list asked for again
// is answered without a query.
//
// Each user has a generation that every write of that user moves on. A
// write marks itself in flight from before its commit until after it; while
// any write of the user is in flight nothing of that user is served from or
// stored into the cache. A reader takes the generation before its
// transaction starts and stores its reply only if the generation is still
// the same: a reply from a snapshot older than some commit is never served
// after that commit. Generations come from one counter, so a user's state
// can be dropped and made anew without ever reusing a value.
//
// Memory is bounded: a few replies per user, a byte budget over all users
// (the users least recently served lose their replies first), and replies
// over a size limit are not kept.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumeno::http {

class ReplyCache {
 public:
  struct Limits {
    std::size_t total_bytes = 16 * 1024 * 1024;
    std::size_t entry_bytes = 1024 * 1024;
    std::size_t entries_per_user = 8;
  };
  using Text = std::shared_ptr<const std::string>;

  ReplyCache() : ReplyCache(Limits{}) {}
  explicit ReplyCache(Limits limits) : m_limits(limits) {}

  // The reply stored for the user's request key, or null.
  Text find(std::int64_t user, const std::string& key);
  // The generation to pass to store(); nullopt while a write of the user is
  // in flight (the reply is then not to be stored).
  std::optional<std::uint64_t> generation(std::int64_t user);
  // Whether a reply of `bytes` would be kept at all (never when the cache
  // is switched off): one that would not is not copied for it.
  bool keeps(std::size_t bytes) const {
    return m_limits.entries_per_user > 0 && bytes <= m_limits.entry_bytes;
  }
  // Keeps `reply` unless the user's generation moved on since `generation`.
  void store(std::int64_t user, const std::string& key, std::uint64_t generation, Text reply);

  // Brackets a write transaction of the user: begin before the commit, end
  // after the commit or rollback.
  void begin_write(std::int64_t user);
  void end_write(std::int64_t user);

  // Bytes of the replies held now.
  std::size_t bytes() const;

 private:
  struct Entry {
    std::string key;
    Text reply;
  };
  struct UserState {
    std::uint64_t generation = 0;
    int writes_in_flight = 0;
    std::vector<Entry> entries;  // most recently used first
    std::size_t bytes = 0;
    std::list<std::int64_t>::iterator recent;  // valid while entries is not empty
  };

  UserState& state(std::int64_t user);
  void drop_entries(UserState& state);
  void forget_if_idle(std::int64_t user);
  void evict_over_budget();

  Limits m_limits;
  mutable std::mutex m_mutex;
  std::uint64_t m_counter = 0;
  std::size_t m_bytes = 0;
  std::unordered_map<std::int64_t, UserState> m_users;
  std::list<std::int64_t> m_recent;  // users with entries, most recently served first
};

// Marks one write of a user in flight for the lifetime of the object.
class WriteMark {
 public:
  WriteMark(ReplyCache& cache, std::int64_t user) : m_cache(cache), m_user(user) {
    m_cache.begin_write(m_user);
  }
  ~WriteMark() { m_cache.end_write(m_user); }
  WriteMark(const WriteMark&) = delete;
  WriteMark& operator=(const WriteMark&) = delete;

 private:
  ReplyCache& m_cache;
  std::int64_t m_user;
};

}  // namespace lumeno::http
