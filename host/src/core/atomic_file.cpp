#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace lumeno {
namespace {

std::string system_error_text(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// A name no other writer picks: the target's name, the process id and a
// random part, hidden with a leading dot.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::ostringstream name;
  name << '.' << path.filename().string() << '.' << ::getpid() << '.' << std::hex << random()
       << ".tmp";
  return path.parent_path() / name.str();
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   std::filesystem::perms mode) {
  const std::filesystem::path temporary = temporary_sibling(path);
  int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return Error{system_error_text("cannot create", temporary, errno)};

  auto fail = [&](const char* what) -> Result<void> {
    int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return Error{system_error_text(what, path, error)};
  };

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // The data must be on disk before the rename makes it the file, or a crash
  // could leave an empty file under the real name.
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return Error{system_error_text("cannot write", path, error)};
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return Error{system_error_text("cannot replace", path, error)};
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return Error{"not a readable file: " + path.string()};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot open " + path.string()};
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return Error{"cannot read " + path.string()};
  return content.str();
}

}  // namespace lumeno
