// A connection's prepared statements, kept by their SQL text so that a
// statement run again is not prepared again. A kept cursor is lent to one
// statement at a time: a second borrow of the same text meanwhile gets a
// cursor of its own that is not kept. At most 256 texts are kept.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lumeno::store {

template <class CursorType>  // has a member `bool in_use`
class CursorCache {
 public:
  // The kept cursor for `sql` if it is free; otherwise `make(keep)`, which
  // prepares a new one (kept when `keep`, else owned by the caller).
  template <class Make>
  CursorType* borrow(std::string_view sql, Make&& make) {
    constexpr std::size_t kMaxKept = 256;
    auto it = m_cursors.find(std::string(sql));
    if (it != m_cursors.end() && !it->second->in_use) {
      it->second->in_use = true;
      return it->second.get();
    }
    const bool keep = it == m_cursors.end() && m_cursors.size() < kMaxKept;
    std::unique_ptr<CursorType> cursor = make(keep);
    cursor->in_use = true;
    if (!keep) return cursor.release();
    return m_cursors.emplace(std::string(sql), std::move(cursor)).first->second.get();
  }

  template <class Visit>
  void for_each(Visit&& visit) {
    for (auto& [sql, cursor] : m_cursors) visit(*cursor);
  }
  void clear() { m_cursors.clear(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<CursorType>> m_cursors;
};

}  // namespace lumeno::store
