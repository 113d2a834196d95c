/*
 * Provides header lookup by case-insensitive name, file bodies that can delete their file when
 * destroyed, and a mutex-guarded streaming body. Producers feed a StreamBody through write and
 * close, a consumer registers a waker and drains it with take, and end finishes it for good.
 * Wakers and end handlers are always called after the lock is released.
 */
#include "net/message.h"

#include <strings.h>

#include <utility>

namespace lumeno::net {

// Returns the first matching entry, so later duplicates are never seen, or nullptr when no name
// matches.
const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return &value;
  return nullptr;
}

FileBody::~FileBody() {
  if (m_lifetime != Lifetime::RemoveAfterSending) return;
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}

StreamBody::StreamBody(std::string keep_alive, std::chrono::milliseconds keep_alive_every,
                       std::size_t max_pending_bytes)
    : m_keep_alive(std::move(keep_alive)),
      m_keep_alive_every(keep_alive_every),
      m_max_pending_bytes(max_pending_bytes) {}

bool StreamBody::write(std::string piece) {
  std::function<void()> wake;
  {
    std::lock_guard lock(m_mutex);
    if (m_ended || m_closed) return false;
    // With max 1024 and 1000 bytes pending, a 100-byte piece gives 1100 > 1024, so the whole
    // backlog is dropped, the stream closes, and true is still returned so the waker reports the
    // close.
    if (m_pending_bytes + piece.size() > m_max_pending_bytes) {
      // The client has stopped reading: drop it rather than hold its backlog.
      m_pending.clear();
      m_pending_bytes = 0;
      m_closed = true;
    } else {
      m_pending_bytes += piece.size();
      m_pending.push_back(std::move(piece));
    }
    wake = m_wake;
  }
  // Calling the copied waker outside the lock lets it call take without deadlocking on m_mutex.
  if (wake) wake();
  return true;
}

void StreamBody::close() {
  std::function<void()> wake;
  {
    std::lock_guard lock(m_mutex);
    if (m_ended || m_closed) return;
    m_closed = true;
    wake = m_wake;
  }
  if (wake) wake();
}

void StreamBody::on_end(std::function<void()> handler) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_ended) {
      m_end_handlers.push_back(std::move(handler));
      return;
    }
  }
  // A handler registered after end runs at once, on the caller's thread.
  handler();
}

bool StreamBody::ended() const {
  std::lock_guard lock(m_mutex);
  return m_ended;
}

void StreamBody::set_waker(std::function<void()> wake) {
  std::lock_guard lock(m_mutex);
  m_wake = std::move(wake);
}

std::deque<std::string> StreamBody::take(bool& closed) {
  std::lock_guard lock(m_mutex);
  closed = m_closed;
  // Resetting the count means the limit applies to what accumulates after each drain.
  m_pending_bytes = 0;
  return std::exchange(m_pending, {});
}

void StreamBody::end() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(m_mutex);
    if (m_ended) return;
    m_ended = true;
    m_pending.clear();
    m_pending_bytes = 0;
    m_wake = nullptr;
    handlers.swap(m_end_handlers);
  }
  for (auto& handler : handlers) handler();
}

void Response::set_header(std::string name, std::string value) {
  // Only the first case-insensitive match is replaced; a new name is appended.
  for (auto& [key, existing] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      existing = std::move(value);
      return;
    }
  headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace lumeno::net
