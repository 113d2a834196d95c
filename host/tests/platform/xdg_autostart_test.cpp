/*
 * Tests the XDG autostart backend and the free helpers it relies on. The backend turns
 * launch-at-login on and off by writing or deleting a desktop entry in an autostart folder. The
 * helpers quote the executable path for the Exec key, judge whether existing entry text would
 * start, pick the folder from XDG_CONFIG_HOME or HOME, and find the running program. The fixture
 * builds the backend over a temporary folder and gives it a callback that reads m_executable on
 * every call. A test can therefore clear that member before write(true) to make the path lookup
 * fail.
 */
#include "platform/linux/xdg_autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/atomic_file.h"
#include "core/fakes.h"

namespace lumeno::platform {
namespace {

using lumeno::testing::TempFolder;

class XdgAutostartTest : public ::testing::Test {
 protected:
  // Nothing creates the autostart folder here, so the first test's write(true) succeeds on a
  // folder that does not exist yet.
  XdgAutostartTest()
      : m_autostart_folder(m_folder.path() / "config" / "autostart"),
        m_backend(m_autostart_folder, [this]() -> Result<std::filesystem::path> {
          if (m_executable.empty()) return Error{"no executable"};
          return m_executable;
        }) {}

  TempFolder m_folder;
  std::filesystem::path m_autostart_folder;
  std::filesystem::path m_executable = "/opt/Lumeno/lumeno";
  XdgAutostart m_backend;
};

TEST_F(XdgAutostartTest, WritesAndRemovesTheEntry) {
  EXPECT_FALSE(m_backend.is_enabled());
  // Switching off when no entry exists counts as success.
  EXPECT_TRUE(m_backend.write(false));  // off when already off

  ASSERT_TRUE(m_backend.write(true));
  EXPECT_TRUE(m_backend.is_enabled());
  EXPECT_EQ(m_backend.entry_file(), m_autostart_folder / "LumenoPlanner.desktop");
  auto text = read_whole_file(m_backend.entry_file()).value();
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
  EXPECT_NE(text.find("\nExec=\"/opt/Lumeno/lumeno\"\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(m_backend.entry_file().c_str(), &info), 0);
  // 0022 masks the group-write and other-write bits; the written entry must have neither.
  EXPECT_EQ(info.st_mode & 0022, 0u);

  ASSERT_TRUE(m_backend.write(false));
  EXPECT_FALSE(m_backend.is_enabled());
  // Switching off deletes the file rather than leaving a disabled entry behind.
  EXPECT_FALSE(std::filesystem::exists(m_backend.entry_file()));
}

TEST_F(XdgAutostartTest, AnInvalidEntryReadsAsOffAndSwitchingOnReplacesIt) {
  std::filesystem::create_directories(m_autostart_folder);
  // Garbage text at the entry path shows that is_enabled judges the content, not just whether the
  // file exists; write(true) then overwrites it.
  ASSERT_TRUE(write_file_atomically(m_backend.entry_file(), "not a desktop entry"));
  EXPECT_FALSE(m_backend.is_enabled());
  ASSERT_TRUE(m_backend.write(true));
  EXPECT_TRUE(m_backend.is_enabled());
}

TEST_F(XdgAutostartTest, SwitchingOnFailsWithoutAnExecutablePath) {
  // An empty path makes the fixture callback return Error{"no executable"}, and write(true) must
  // pass that message through unchanged.
  m_executable.clear();
  auto on = m_backend.write(true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().message, "no executable");
  EXPECT_FALSE(m_backend.is_enabled());
}

TEST_F(XdgAutostartTest, RemovingFailsWhenTheEntryCannotBeRemoved) {
  // A non-empty folder at the entry path cannot be removed as a file, so write(false) fails, and
  // its message names the entry file.
  std::filesystem::create_directories(m_backend.entry_file() / "inside");  // a folder in its place
  auto off = m_backend.write(false);
  ASSERT_FALSE(off);
  EXPECT_NE(off.error().message.find("LumenoPlanner.desktop"), std::string::npos);
}

TEST(DesktopExecTest, ThePathIsQuotedSoNothingInItActs) {
  struct Case {
    const char* path;
    const char* exec;  // as written in the file
  };
  const Case cases[] = {
      {"/usr/bin/lumeno", R"("/usr/bin/lumeno")"},
      {"/home/a b/My Apps/lumeno", R"("/home/a b/My Apps/lumeno")"},
      {"/opt/$HOME/`id`/lumeno", R"("/opt/\\$HOME/\\`id\\`/lumeno")"},
      {"/opt/say \"hi\"/lumeno", R"("/opt/say \\"hi\\"/lumeno")"},
      {"/opt/back\\slash/lumeno", R"("/opt/back\\\\slash/lumeno")"},
      {"/opt/100%u/lumeno", R"("/opt/100%%u/lumeno")"},
      {"/opt/a;b&c|d/lumeno", R"("/opt/a;b&c|d/lumeno")"},
      {"/opt/待办/lumeno", R"("/opt/待办/lumeno")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto exec = desktop_exec_value(c.path);
    ASSERT_TRUE(exec);
    EXPECT_EQ(exec.value(), c.exec);
  }
  // Empty paths and paths with a newline, carriage return or tab have no Exec value; the newline
  // case would otherwise add a second Exec line to the entry.
  for (const char* bad : {"", "/opt/a\nExec=/bin/evil", "/opt/a\rb", "/opt/tab\there"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(desktop_exec_value(bad));
  }
}

TEST(DesktopEntryTest, OnlyAnEntryThatWouldStartCountsAsOn) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The table's rules: [Desktop Entry] must be the first group, with only comments or blank lines
  // before it. CRLF endings and spaces around = are accepted. Exec must be present and non-empty.
  // Hidden=true counts only inside the main group. A malformed header or a line that is not
  // key=value rejects the whole text.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=\"/usr/bin/lumeno\"\n", true},
      {"# written by Lumeno\n\n[Desktop Entry]\r\nExec = lumeno\r\n", true},
      {"[Desktop Entry]\nExec=lumeno\n[Desktop Action x]\nHidden=true\n", true},
      {"[Desktop Entry]\nExec=lumeno\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\n", false},
      {"[Desktop Entry]\nExec=\n", false},
      {"Exec=lumeno\n[Desktop Entry]\nExec=lumeno\n", false},
      {"[Other]\nExec=lumeno\n[Desktop Entry]\nExec=lumeno\n", false},
      {"[Desktop Entry\nExec=lumeno\n", false},
      {"[Desktop Entry]\nnot a key value line\nExec=lumeno\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_autostart_entry(c.text), c.valid);
  }
}

TEST(XdgAutostartFolderTest, FollowsTheConfigFolder) {
  struct Case {
    std::optional<std::string> config, home;
    std::filesystem::path expected;
  };
  // An absolute XDG_CONFIG_HOME gives <it>/autostart. An empty or relative one falls back to
  // HOME/.config/autostart. With neither variable set, the result is the relative ./autostart.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/autostart"},
      {"", "/home/u", "/home/u/.config/autostart"},
      {"relative", "/home/u", "/home/u/.config/autostart"},
      {std::nullopt, std::nullopt, "./autostart"},
  };
  for (const auto& c : cases) {
    // A fake environment reader that answers only the two names the function asks for and reports
    // every other name as unset.
    auto env = [&](const char* name) -> std::optional<std::string> {
      return std::string_view(name) == "XDG_CONFIG_HOME" ? c.config
             : std::string_view(name) == "HOME"          ? c.home
                                                         : std::nullopt;
    };
    EXPECT_EQ(xdg_autostart_folder(env), c.expected);
  }
}

TEST(CurrentExecutableTest, IsThisTestProgram) {
  auto path = current_executable_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path.value().is_absolute());
  // The expected name is the file name of this test binary.
  EXPECT_EQ(path.value().filename(), "host_platform_tests");
}

}  // namespace
}  // namespace lumeno::platform
