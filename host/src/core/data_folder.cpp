/*
 * Works out the host's local data folder from an injectable environment lookup and creates folders
 * one level at a time with mkdir. An absolute XDG_CONFIG_HOME wins, then HOME/.config, then a
 * relative folder below the working directory. Of the path helpers, only widgetStoreFile touches
 * the disk; the others only build paths.
 */
#include "core/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lumeno {
namespace {

constexpr const char* kFolderName = "Lumeno";

std::optional<std::string> non_empty(const EnvironmentLookup& env, const char* name) {
  auto value = env(name);
  // An unset variable and an empty one are treated alike, so HOME="" falls through to the
  // working-directory fallback.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::filesystem::path local_data_folder(const EnvironmentLookup& env) {
  if (auto config = non_empty(env, "XDG_CONFIG_HOME");
      config && std::filesystem::path(*config).is_absolute()) {
    return std::filesystem::path(*config) / kFolderName;
  }
  if (auto home = non_empty(env, "HOME")) {
    return std::filesystem::path(*home) / ".config" / kFolderName;
  }
  return std::filesystem::path(".") / kFolderName;
}

Result<void> ensure_folder(const std::filesystem::path& folder) {
  // Each missing level is made with 0755 (less the umask), parents first.
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // Skips the root and "." parts, which need no mkdir. For example, "./Lumeno" calls mkdir only
    // for "./Lumeno".
    if (partial == partial.root_path() || part == ".") continue;
    // EEXIST is accepted so that existing levels pass; whether an existing path really is a
    // directory is checked after the loop.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return Error{"cannot create folder " + partial.string() + ": " + std::strerror(errno)};
    }
  }
  std::error_code error;
  // The error_code overload keeps a failed stat from throwing; such a failure then counts as not a
  // folder.
  if (!std::filesystem::is_directory(folder, error)) {
    return Error{"not a folder: " + folder.string()};
  }
  return {};
}

std::filesystem::path widgetStoreFile(const EnvironmentLookup& env) {
  std::filesystem::path folder = local_data_folder(env);
  (void)ensure_folder(folder);
  return folder / "widgets.json";
}

std::filesystem::path autostart_preference_file(const EnvironmentLookup& env) {
  return local_data_folder(env) / "autostart-preference.json";
}

}  // namespace lumeno
