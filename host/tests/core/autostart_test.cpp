/*
 * Tests Autostart's first-start default and its switch: the fake backend holds the switch state,
 * counts writes and can be set to fail, while a preference file in the data folder records the
 * choice. The tests expect the default to turn the switch on while no preference file exists, to
 * leave a recorded choice alone, and to leave the file untouched when the backend fails.
 */
#include "core/autostart.h"

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/fakes.h"

namespace lumeno {
namespace {

using testing::TempFolder;

using FakeBackend = testing::FakeAutostartBackend;

class AutostartTest : public ::testing::Test {
 protected:
  // The data folder lies two levels below the temporary folder and does not exist yet.
  AutostartTest() : m_data(m_folder.path() / "config" / "Lumeno"), m_autostart(m_backend, m_data) {}
  std::string preference() {
    auto bytes = read_whole_file(m_autostart.preference_file());
    return bytes ? bytes.value() : "<missing>";
  }

  TempFolder m_folder;
  std::filesystem::path m_data;
  FakeBackend m_backend;
  Autostart m_autostart;
};

TEST_F(AutostartTest, TheFirstStartSwitchesItOnOnce) {
  m_autostart.ensureDefaultAutostart();
  EXPECT_TRUE(m_backend.enabled);
  EXPECT_EQ(preference(), "{\"enabled\":true}");
  // 16 bytes: the compact object with no whitespace or newline; the false form below is one letter
  // longer, 17.
  EXPECT_EQ(preference().size(), 16u);

  // The user turns it off; later starts leave that alone.
  ASSERT_TRUE(m_autostart.setAutostartEnabled(false));
  EXPECT_EQ(preference(), "{\"enabled\":false}");
  EXPECT_EQ(preference().size(), 17u);
  m_autostart.ensureDefaultAutostart();
  EXPECT_FALSE(m_autostart.isAutostartEnabled());

  // Without the preference file the default applies again.
  std::filesystem::remove(m_autostart.preference_file());
  m_autostart.ensureDefaultAutostart();
  EXPECT_TRUE(m_backend.enabled);
}

// The backend is already on, so the default makes no backend write and only records the choice.
TEST_F(AutostartTest, AnAlreadyEnabledSwitchIsOnlyRecorded) {
  m_backend.enabled = true;
  m_autostart.ensureDefaultAutostart();
  EXPECT_EQ(m_backend.writes, 0);
  EXPECT_EQ(preference(), "{\"enabled\":true}");
}

TEST_F(AutostartTest, FailuresLeaveThePreferenceFileAlone) {
  m_backend.failure = "access denied";
  m_autostart.ensureDefaultAutostart();
  // No file is written, so the default is tried again at the next start.
  EXPECT_EQ(preference(), "<missing>");  // tried again at the next start

  m_backend.failure.reset();
  ASSERT_TRUE(m_autostart.setAutostartEnabled(true));
  m_backend.failure = "access denied";
  auto off = m_autostart.setAutostartEnabled(false);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message, "access denied");
  EXPECT_EQ(preference(), "{\"enabled\":true}");
}

TEST_F(AutostartTest, ADataFolderThatCannotBeMadeStopsTheDefault) {
  // A regular file where a parent folder should be makes the data folder impossible to create.
  ASSERT_TRUE(write_file_atomically(m_folder.path() / "file", "x"));
  Autostart blocked(m_backend, m_folder.path() / "file" / "Lumeno");
  blocked.ensureDefaultAutostart();
  EXPECT_EQ(m_backend.writes, 0);
  // And a preference that cannot be written does not fail the switch.
  EXPECT_TRUE(blocked.setAutostartEnabled(true));
  EXPECT_TRUE(m_backend.enabled);
}

}  // namespace
}  // namespace lumeno
