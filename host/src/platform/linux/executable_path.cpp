/*
 * Finds the running program's path by reading the /proc/self/exe link, doubling a buffer that
 * starts at 4096 bytes until the target fits.
 */
#include "platform/linux/executable_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace lumeno::platform {

Result<std::filesystem::path> current_executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return Error{std::string("cannot find the running executable: ") + std::strerror(errno)};
    // readlink adds no terminator and truncates without error, so only a result shorter than the
    // buffer is known to be complete.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace lumeno::platform
