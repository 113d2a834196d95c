/*
 * Tests how the data folder is picked from XDG_CONFIG_HOME, then HOME, then the working folder,
 * and that the widget state file's folder is made on request without group or other write
 * permission.
 */
#include "core/data_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/atomic_file.h"
#include "core/fakes.h"

namespace lumeno {
namespace {

using testing::TempFolder;

TEST(DataFolderTest, FollowsXdgConfigHomeThenHomeThenTheWorkingFolder) {
  struct Case {
    std::optional<std::string> config, home;
    std::filesystem::path expected;
  };
  // Each case gives the XDG_CONFIG_HOME and HOME lookup results, with nullopt meaning the variable
  // is absent; only an absolute XDG value is used, and HOME leads to its .config subfolder.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/Lumeno"},
      {std::nullopt, "/home/u", "/home/u/.config/Lumeno"},
      {"", "/home/u", "/home/u/.config/Lumeno"},     // empty counts as unset
      {"cfg", "/home/u", "/home/u/.config/Lumeno"},  // relative values are ignored
      {std::nullopt, "", "./Lumeno"},
      {std::nullopt, std::nullopt, "./Lumeno"},
  };
  for (const auto& c : cases) {
    // Stands in for the environment: only these two names are answered, and every other lookup is
    // absent.
    auto env = [&](const char* name) -> std::optional<std::string> {
      std::string_view key = name;
      return key == "XDG_CONFIG_HOME" ? c.config : key == "HOME" ? c.home : std::nullopt;
    };
    EXPECT_EQ(local_data_folder(env), c.expected);
    EXPECT_EQ(autostart_preference_file(env), c.expected / "autostart-preference.json");
  }
}

TEST(DataFolderTest, WidgetStoreFileCreatesTheFolderWithItsParents) {
  TempFolder folder;
  auto env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_CONFIG_HOME") return (folder.path() / "a" / "b").string();
    return std::nullopt;
  };
  auto file = widgetStoreFile(env);
  EXPECT_EQ(file, folder.path() / "a" / "b" / "Lumeno" / "widgets.json");
  struct stat info {};
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Mask 0022 picks the group and other write bits; both must be clear on the created folder.
  EXPECT_EQ(info.st_mode & 0022, 0u);

  // A folder that cannot be made is not an error here; the write fails later.
  ASSERT_TRUE(write_file_atomically(folder.path() / "plain", "x"));
  auto blocked_env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_CONFIG_HOME") return (folder.path() / "plain").string();
    return std::nullopt;
  };
  // Since plain is a regular file, nothing can be made below it, yet the path is still returned.
  EXPECT_EQ(widgetStoreFile(blocked_env), folder.path() / "plain" / "Lumeno" / "widgets.json");
  EXPECT_FALSE(ensure_folder(folder.path() / "plain" / "Lumeno"));
}

}  // namespace
}  // namespace lumeno
