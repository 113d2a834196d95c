/*
 * Builds a sorted table of the embedded files on first use and finds a file by binary search over
 * that table.
 */
#include "assets/embedded_files.h"

#include <algorithm>

namespace lumeno::assets {

const std::vector<EmbeddedFile>& embedded_files() {
  static const std::vector<EmbeddedFile> kFiles = [] {
    std::vector<EmbeddedFile> out;
    // The row table ends at a row whose path is null. Each file's size is end minus begin.
    for (const detail::EmbeddedRow* row = detail::kEmbeddedRows; row->path; ++row) {
      out.push_back({row->path, {row->begin, static_cast<std::size_t>(row->end - row->begin)}});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return out;
  }();
  return kFiles;
}

std::optional<EmbeddedFile> find_embedded_file(std::string_view path) {
  const auto& files = embedded_files();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound gives the first path not less than `path`. Only an exact match counts, so "/index"
  // does not find "/index.html".
  if (it == files.end() || it->path != path) return std::nullopt;
  return *it;
}

}  // namespace lumeno::assets
