// The files of the built web application, compiled into the executable.
// Paths are absolute within the application ("/index.html", "/assets/x.js").
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumeno::assets {

struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> bytes;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

// Exact lookup of one file; no index or extension rules are applied here.
std::optional<EmbeddedFile> find_embedded_file(std::string_view path);

// Every embedded file, sorted by path.
const std::vector<EmbeddedFile>& embedded_files();

namespace detail {
struct EmbeddedRow {
  const char* path;
  const unsigned char* begin;
  const unsigned char* end;
};
extern const EmbeddedRow kEmbeddedRows[];
}  // namespace detail

}  // namespace lumeno::assets
