/*
 * Builds, checks and writes the XDG autostart entry that starts the executable at login.
 * xdg_autostart_folder picks the folder from the environment, desktop_exec_value quotes the
 * executable's path for the Exec key, and autostart_entry_text wraps that value in a whole entry.
 * XdgAutostart::write(true) asks its path source for the executable, builds the text and writes it
 * atomically, while write(false) removes the file. is_enabled reads the file back through
 * is_valid_autostart_entry, so a hand-edited entry counts only while it still parses and is not
 * hidden.
 */
#include "platform/linux/xdg_autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "build_config.h"
#include "core/atomic_file.h"

namespace lumeno::platform {
namespace {

// Strips spaces and tabs at both ends, and also a trailing carriage return, so lines of a file
// saved with CRLF endings compare equal to their LF form.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::filesystem::path xdg_autostart_folder(const EnvironmentLookup& env) {
  // A relative XDG_CONFIG_HOME is ignored, like an unset or empty one, and the HOME fallback is
  // used instead.
  if (auto config = env("XDG_CONFIG_HOME");
      config && !config->empty() && std::filesystem::path(*config).is_absolute()) {
    return std::filesystem::path(*config) / "autostart";
  }
  if (auto home = env("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".config" / "autostart";
  return std::filesystem::path(".") / "autostart";
}

Result<std::string> desktop_exec_value(const std::filesystem::path& executable) {
  const std::string path = executable.string();
  if (path.empty()) return Error{"the executable's path is empty"};
  // Inside the double quotes, '"', '`', '$' and '\' are escaped with a
  // backslash; the value as a whole is a desktop entry string, in which a
  // backslash is itself written "\\"; and '%' starts a field code, so it is
  // doubled. A path with line breaks or other control characters cannot be
  // held by an entry line at all.
  std::string quoted = "\"";
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return Error{"the executable's path has a control character and cannot start at login: " +
                   path};
    }
    switch (c) {
      case '"':
      case '`':
      case '$':
        // Two backslash characters go into the text. Reading the string value turns them into one,
        // which then escapes the character inside the quotes, so a$b reaches the file as a, two
        // backslashes and $b.
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

Result<std::string> autostart_entry_text(const std::filesystem::path& executable) {
  auto exec = desktop_exec_value(executable);
  if (!exec) return exec.error();
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += std::string("Name=") + build::kDisplayName + "\n";
  text += std::string("Comment=") + build::kDescription + "\n";
  text += "Exec=" + exec.value() + "\n";
  text += std::string("Icon=") + build::kAppId + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool is_valid_autostart_entry(std::string_view text) {
  bool in_entry_group = false;
  bool seen_group = false;
  bool has_exec = false;
  bool hidden = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank lines and comments are skipped anywhere; any other line before the first group makes
    // the text invalid.
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return false;
      // The first group must be the entry itself.
      if (!seen_group && line != "[Desktop Entry]") return false;
      seen_group = true;
      in_entry_group = line == "[Desktop Entry]";
      continue;
    }
    if (!seen_group) return false;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    // Keys of other groups only need the key=value form, and their values are not looked at. A
    // later Exec or Hidden in the entry group overrides an earlier one.
    if (!in_entry_group) continue;
    std::string_view key = trim(line.substr(0, equals));
    std::string_view value = trim(line.substr(equals + 1));
    if (key == "Exec") has_exec = !value.empty();
    if (key == "Hidden") hidden = value == "true";
  }
  return seen_group && has_exec && !hidden;
}

XdgAutostart::XdgAutostart(std::filesystem::path autostart_folder, ExecutablePath executable)
    : m_folder(std::move(autostart_folder)), m_executable(std::move(executable)) {}

bool XdgAutostart::is_enabled() {
  auto text = read_whole_file(entry_file());
  return text && is_valid_autostart_entry(text.value());
}

Result<void> XdgAutostart::write(bool on) {
  const std::filesystem::path file = entry_file();
  if (!on) {
    // A missing file already means off, so ENOENT counts as success.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      return Error{"cannot remove " + file.string() + ": " + std::strerror(errno)};
    }
    return {};
  }
  auto executable =
      m_executable ? m_executable() : Result<std::filesystem::path>(Error{"no executable path"});
  if (!executable) return executable.error();
  auto text = autostart_entry_text(executable.value());
  if (!text) return text.error();
  // The folder is made only after the text is built, so a path that cannot be held leaves the disk
  // untouched.
  if (auto made = ensure_folder(m_folder); !made) return made;
  return write_file_atomically(file, text.value(), std::filesystem::perms(0644));
}

}  // namespace lumeno::platform
