// The Linux start-at-login backend: the XDG autostart entry
// <config>/autostart/LumenoPlanner.desktop, whose Exec holds the quoted path
// of the executable. Start at login is on exactly when the entry exists and
// is a valid desktop entry that is not hidden.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/autostart.h"
#include "core/data_folder.h"
#include "platform/linux/executable_path.h"

namespace lumeno::platform {

inline constexpr const char* kAutostartEntryName = "LumenoPlanner.desktop";

// The autostart folder: $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart,
// else "autostart" below the working directory.
std::filesystem::path xdg_autostart_folder(const EnvironmentLookup& env = process_environment);

// The Exec value running `executable` with no arguments: the path in double
// quotes, escaped by the desktop entry rules so that no character of it is
// taken as an argument separator, a field code or shell syntax. An error for
// paths a desktop entry cannot hold (line breaks, other control characters).
Result<std::string> desktop_exec_value(const std::filesystem::path& executable);

// The whole entry's text for `executable`.
Result<std::string> autostart_entry_text(const std::filesystem::path& executable);

// Whether `text` is a desktop entry that would be started: its first group is
// [Desktop Entry], it has an Exec key with a value and it is not Hidden=true.
bool is_valid_autostart_entry(std::string_view text);

class XdgAutostart final : public AutostartBackend {
 public:
  using ExecutablePath = std::function<Result<std::filesystem::path>()>;

  explicit XdgAutostart(std::filesystem::path autostart_folder = xdg_autostart_folder(),
                        ExecutablePath executable = current_executable_path);

  bool is_enabled() override;
  Result<void> write(bool on) override;

  std::filesystem::path entry_file() const { return m_folder / kAutostartEntryName; }

 private:
  std::filesystem::path m_folder;
  ExecutablePath m_executable;
};

}  // namespace lumeno::platform
