/*
 * Writes whole files by creating a uniquely named hidden sibling, writing and flushing it,
 * renaming it over the target and then syncing the folder, so readers see either the old content
 * or the new. read_whole_file reads a regular file in binary form, and
 * remove_stale_temporary_files sweeps leftover siblings. The name built by temporary_sibling is
 * the pattern the sweep parses, so the two must change together. Every failure path in the writer
 * unlinks its temporary.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace lumeno {
namespace {

// Builds "<what> <path>: <system text>", for example "cannot replace /x/a.json: " followed by the
// strerror text of the error.
std::string system_error_text(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// A name no other writer picks: the target's name, the process id and a
// random part, hidden with a leading dot.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  // One generator per thread, seeded once, so threads writing at the same time never share its
  // state.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::ostringstream name;
  // For "/d/cfg.json", process 4242 and random 1f3a this gives "/d/.cfg.json.4242.1f3a.tmp".
  // std::hex comes after the pid, so the pid stays decimal, which the sweep's decimal parse relies
  // on.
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

  // errno is saved first because close and unlink may overwrite it.
  auto fail = [&](const char* what) -> Result<void> {
    int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return Error{system_error_text(what, path, error)};
  };

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // A short write advances data and left and loops for the rest; EINTR retries the same chunk.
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
  // close is checked on its own because it can report a deferred write error, and fail would close
  // the descriptor a second time.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return Error{system_error_text("cannot write", path, error)};
  }
  // The temporary sits in the target's folder, so the rename stays within one filesystem and
  // replaces the target in one step; on failure the target is untouched.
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

int remove_stale_temporary_files(const std::filesystem::path& path,
                                 std::chrono::seconds older_than) {
  namespace fs = std::filesystem;
  const std::string prefix = "." + path.filename().string() + ".";
  std::error_code error;
  fs::directory_iterator entries(path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                                 error);
  if (error) return 0;
  const auto now = fs::file_time_type::clock::now();
  int removed = 0;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    // The part after the prefix is PID.RANDOM.tmp.
    std::string_view rest(name);
    rest.remove_prefix(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) continue;
    long pid = 0;
    auto [end, parsed] = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (parsed != std::errc() || end != rest.data() + dot || pid <= 0) continue;
    const bool owner_gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    auto written = entry.last_write_time(error);
    const bool old = !error && now - written > older_than;
    if (static_cast<pid_t>(pid) == ::getpid() || (!owner_gone && !old)) continue;
    if (fs::remove(entry.path(), error)) ++removed;
  }
  return removed;
}

}  // namespace lumeno
