#pragma once

// Requests and responses as the routes see them, apart from any transport:
// the HTTP server fills a Request from the wire and writes a Response back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumeno::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; null when absent.
const std::string* find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method;  // "GET", "POST", "OPTIONS", ...
  std::string path;    // decoded, without the query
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

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::shared_ptr<FileBody> file;  // when set, sent instead of `body`

  void set_header(std::string name, std::string value);
  bool has_header(std::string_view name) const { return find_header(headers, name) != nullptr; }
  void set_content(std::string content, std::string content_type) {
    body = std::move(content);
    set_header("Content-Type", std::move(content_type));
  }
};

}  // namespace lumeno::http
