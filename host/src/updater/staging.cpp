/*
 * Prepares a downloaded release for installation inside a private temporary folder whose name
 * carries kStagingPrefix. remove_staging_folder deletes only folders with that prefix.
 * unpack_single_entry reads the archive twice: the first pass rejects unsafe paths, links and
 * special files and checks that there is exactly one top-level regular file. The second pass
 * writes only that file, to a path built from the staging folder. On any rejection nothing has
 * been written, since the first pass writes nothing.
 */
#include "updater/staging.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lumeno::updater {
namespace {

namespace fs = std::filesystem;

struct ReadArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveDeleter>;

// Byte-wise case-insensitive suffix test, e.g. "Lumeno.TAR.GZ" ends with ".tar.gz".
bool ends_with_ci(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// Only gzip-compressed input and zip or tar formats are accepted; anything else fails at open or
// on the first header.
Result<ReadArchive> open_archive(const std::string& path) {
  ReadArchive reader(archive_read_new());
  if (!reader) return Error{"无法打开安装包"};
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_zip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), 65536) != ARCHIVE_OK)
    return Error{std::string("无法打开安装包：") + archive_error_string(reader.get())};
  return reader;
}

// Splits an entry path into its parts, dropping "." parts and empty ones
// from doubled or trailing slashes; none when the path is absolute or has "..".
std::optional<std::vector<std::string>> safe_parts(const char* path) {
  // Either slash separates parts. "./a//b/" gives {"a", "b"}, while "/x", "\x" and "a/../b" give
  // none.
  if (!path || !*path || path[0] == '/' || path[0] == '\\') return std::nullopt;
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (part == "..") return std::nullopt;
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  // A path of only "." or slashes, such as "./", names nothing and is refused like an unsafe one.
  if (parts.empty()) return std::nullopt;
  return parts;
}

}  // namespace

Result<std::string> create_staging_folder(const std::string& dir) {
  // mkdtemp replaces the trailing XXXXXX in a writable NUL-terminated copy and creates the folder
  // with mode 0700, failing rather than reusing an existing name.
  std::string pattern = (fs::path(dir) / (std::string(kStagingPrefix) + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return Error{"程序所在文件夹不可写，无法保存更新：" + dir};
  return std::string(buffer.data());
}

void remove_staging_folder(const std::string& folder) {
  // rfind(prefix, 0) tests whether the folder's own name starts with the prefix; any other path,
  // and the empty one, is left alone. Removal errors are ignored.
  if (folder.empty() || fs::path(folder).filename().string().rfind(kStagingPrefix, 0) != 0) return;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

std::string install_file_name(const std::string& name) {
  // The three-character string includes the NUL, which a plain literal would cut off.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return kFallbackFileName;
  return name;
}

bool is_archive_name(const std::string& name) {
  return ends_with_ci(name, ".zip") || ends_with_ci(name, ".tgz") || ends_with_ci(name, ".tar.gz");
}

Result<std::string> unpack_single_entry(const std::string& archive_path, const std::string& into) {
  // First pass: judge every entry before anything is written.
  std::set<std::string> top_level;
  std::string file_entry;
  {
    auto reader = open_archive(archive_path);
    if (!reader) return reader.error();
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.value().get(), &entry)) == ARCHIVE_OK) {
      const char* name = archive_entry_pathname(entry);
      auto parts = safe_parts(name);
      if (!parts) return Error{std::string("安装包含有不安全的路径：") + (name ? name : "")};
      if (const char* link = archive_entry_symlink(entry))
        return Error{std::string("安装包含有链接，已拒绝：") + name + " -> " + link};
      if (const char* link = archive_entry_hardlink(entry))
        return Error{std::string("安装包含有链接，已拒绝：") + name + " -> " + link};
      auto type = archive_entry_filetype(entry);
      if (type != AE_IFREG && type != AE_IFDIR)
        return Error{std::string("安装包含有特殊文件：") + name};
      // Only each entry's first part is gathered, so "app/x" and "app/y" count as one top-level
      // entry.
      top_level.insert(parts->front());
      if (parts->size() == 1 && type == AE_IFREG) file_entry = parts->front();
    }
    if (status != ARCHIVE_EOF)
      return Error{std::string("安装包已损坏：") + archive_error_string(reader.value().get())};
  }
  // E.g. entries "lumeno" and "README" give two and fail; only "dir/lumeno" gives one, "dir", but
  // no file_entry, and fails the next check.
  if (top_level.size() != 1)
    return Error{"安装包应只含一个顶层条目，实际有 " + std::to_string(top_level.size()) + " 个"};
  if (file_entry.empty() || file_entry != *top_level.begin())
    return Error{"安装包的顶层条目不是程序文件"};

  // Second pass: write the one file, at a path of our own choosing.
  auto reader = open_archive(archive_path);
  if (!reader) return reader.error();
  // The archive is read from the start again, because the first pass consumed the sequential
  // stream. The target name comes from the checked entry, not from whatever the stream names next.
  std::string target = (fs::path(into) / file_entry).string();
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.value().get(), &entry) == ARCHIVE_OK) {
    auto parts = safe_parts(archive_entry_pathname(entry));
    // Directories and nested entries are skipped; with one top-level name, the first single-part
    // regular file is the entry judged above.
    if (!parts || parts->size() != 1 || archive_entry_filetype(entry) != AE_IFREG) continue;
    // O_EXCL and O_NOFOLLOW make the open fail if anything, including a symlink, already has this
    // name in the folder.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return Error{std::string("无法解压安装包：") + std::strerror(errno)};
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int status;
    while ((status = archive_read_data_block(reader.value().get(), &block, &size, &offset)) ==
           ARCHIVE_OK) {
      const char* data = static_cast<const char*>(block);
      while (size > 0) {
        // Each block carries its own offset, so data is written where it belongs, leaving holes
        // for sparse regions. Short writes advance the offset and are retried, and EINTR retries
        // the same write.
        ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ::close(fd);
          return Error{std::string("无法解压安装包：") + std::strerror(errno)};
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
      }
    }
    if (status != ARCHIVE_EOF) {
      ::close(fd);
      return Error{std::string("安装包已损坏：") + archive_error_string(reader.value().get())};
    }
    // Sparse entries may end in a hole.
    if (::ftruncate(fd, static_cast<off_t>(archive_entry_size(entry))) != 0 || ::close(fd) != 0)
      return Error{std::string("无法解压安装包：") + std::strerror(errno)};
    return target;
  }
  // Reached only if the second read finds no entry that the first one accepted.
  return Error{"安装包的顶层条目不是程序文件"};
}

}  // namespace lumeno::updater
