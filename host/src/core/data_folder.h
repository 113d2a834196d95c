// The local data folder: where the host keeps widgets.json and
// autostart-preference.json. It is $XDG_CONFIG_HOME/Lumeno, else
// $HOME/.config/Lumeno, else "Lumeno" below the working directory.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace lumeno {

// Looks up an environment variable; none when it is unset. Injectable so
// tests do not have to change the process environment.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// The folder's path, without touching the disk. Empty or relative values of
// XDG_CONFIG_HOME are ignored, as the XDG base directory rules ask.
std::filesystem::path local_data_folder(const EnvironmentLookup& env = process_environment);

// Creates `folder` with any missing parents (permission bits 0755).
Result<void> ensure_folder(const std::filesystem::path& folder);

// The widget state file's path; creates the local data folder on the way
// (a failure to create it is ignored: the later write fails instead).
// NOLINTNEXTLINE(readability-identifier-naming): named as documented
std::filesystem::path widgetStoreFile(const EnvironmentLookup& env = process_environment);

// The autostart preference file's path (not created here).
std::filesystem::path autostart_preference_file(const EnvironmentLookup& env = process_environment);

}  // namespace lumeno
