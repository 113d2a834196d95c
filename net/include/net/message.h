#pragma once

// Requests and responses as the routes see them, apart from any transport:
// the HTTP server fills a Request from the wire and writes a Response back.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumeno::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; null when absent.
const std::string* find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method;  // "GET", "POST", "OPTIONS", ...
  std::string path;    // decoded, without the query
  std::string target;  // as sent: path and query, not decoded
  std::string body;
  std::string remote_addr;
  Headers headers;

  const std::string* header(std::string_view name) const { return find_header(headers, name); }
  std::string header_or_empty(std::string_view name) const {
    const std::string* value = header(name);
    return value ? *value : std::string();
  }
};

// A file sent in pieces as a response body. A temporary file is removed
// once the last holder (the transport, after sending) lets go of it.
class FileBody {
 public:
  enum class Lifetime { Keep, RemoveAfterSending };
  FileBody(std::filesystem::path path, std::uint64_t size, Lifetime lifetime)
      : m_path(std::move(path)), m_size(size), m_lifetime(lifetime) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::uint64_t size() const { return m_size; }
  void set_size(std::uint64_t size) { m_size = size; }

 private:
  std::filesystem::path m_path;
  std::uint64_t m_size;
  Lifetime m_lifetime;
};

// A body sent as it is produced (server-sent events): the transport writes
// the head, then each piece as it is queued, and ends the reply and its
// connection once the producer closes the stream, the client goes away, the
// client stops reading or the server stops. Safe from any thread.
class StreamBody {
 public:
  // `keep_alive` is sent whenever `keep_alive_every` passes without a piece,
  // so that a connection that died unseen is found; empty: nothing is sent.
  // A client that lets more than `max_pending_bytes` pile up is dropped.
  explicit StreamBody(std::string keep_alive = {},
                      std::chrono::milliseconds keep_alive_every = std::chrono::seconds(15),
                      std::size_t max_pending_bytes = 1024 * 1024);
  StreamBody(const StreamBody&) = delete;
  StreamBody& operator=(const StreamBody&) = delete;

  // Queues a piece; false once the stream has ended or is closing.
  bool write(std::string piece);
  // Ends the stream once the pieces queued so far are sent.
  void close();
  // Runs once, on whichever thread ends the stream (at once if it has ended).
  void on_end(std::function<void()> handler);
  bool ended() const;

  // For the transport: `wake` is run (on any thread) whenever there is
  // something to take; take() hands over the queued pieces and whether the
  // producer has closed; end() marks the stream over and runs the handlers.
  void set_waker(std::function<void()> wake);
  std::deque<std::string> take(bool& closed);
  void end();
  const std::string& keep_alive() const { return m_keep_alive; }
  std::chrono::milliseconds keep_alive_every() const { return m_keep_alive_every; }

 private:
  const std::string m_keep_alive;
  const std::chrono::milliseconds m_keep_alive_every;
  const std::size_t m_max_pending_bytes;
  mutable std::mutex m_mutex;
  std::deque<std::string> m_pending;
  std::size_t m_pending_bytes = 0;
  bool m_closed = false;
  bool m_ended = false;
  std::function<void()> m_wake;
  std::vector<std::function<void()>> m_end_handlers;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, sent instead of `body`: a reply shared with the reply cache,
  // sent without a copy.
  std::shared_ptr<const std::string> shared_body;
  std::shared_ptr<FileBody> file;      // when set, sent instead of `body`
  std::shared_ptr<StreamBody> stream;  // when set, sent instead of either

  void set_header(std::string name, std::string value);
  bool has_header(std::string_view name) const { return find_header(headers, name) != nullptr; }
  void set_content(std::string content, std::string content_type) {
    body = std::move(content);
    set_header("Content-Type", std::move(content_type));
  }
};

}  // namespace lumeno::net
