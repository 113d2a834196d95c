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
  AutostartTest() : data(folder.path() / "config" / "Lumeno"), autostart(backend, data) {}
  std::string preference() {
    auto bytes = read_whole_file(autostart.preference_file());
    return bytes ? bytes.value() : "<missing>";
  }

  TempFolder folder;
  std::filesystem::path data;
  FakeBackend backend;
  Autostart autostart;
};

TEST_F(AutostartTest, TheFirstStartSwitchesItOnOnce) {
  autostart.ensureDefaultAutostart();
  EXPECT_TRUE(backend.enabled);
  EXPECT_EQ(preference(), "{\"enabled\":true}");
  EXPECT_EQ(preference().size(), 16u);

  // The user turns it off; later starts leave that alone.
  ASSERT_TRUE(autostart.setAutostartEnabled(false));
  EXPECT_EQ(preference(), "{\"enabled\":false}");
  EXPECT_EQ(preference().size(), 17u);
  autostart.ensureDefaultAutostart();
  EXPECT_FALSE(autostart.isAutostartEnabled());

  // Without the preference file the default applies again.
  std::filesystem::remove(autostart.preference_file());
  autostart.ensureDefaultAutostart();
  EXPECT_TRUE(backend.enabled);
}

TEST_F(AutostartTest, AnAlreadyEnabledSwitchIsOnlyRecorded) {
  backend.enabled = true;
  autostart.ensureDefaultAutostart();
  EXPECT_EQ(backend.writes, 0);
  EXPECT_EQ(preference(), "{\"enabled\":true}");
}

TEST_F(AutostartTest, FailuresLeaveThePreferenceFileAlone) {
  backend.failure = "access denied";
  autostart.ensureDefaultAutostart();
  EXPECT_EQ(preference(), "<missing>");  // tried again at the next start

  backend.failure.reset();
  ASSERT_TRUE(autostart.setAutostartEnabled(true));
  backend.failure = "access denied";
  auto off = autostart.setAutostartEnabled(false);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "access denied");
  EXPECT_EQ(preference(), "{\"enabled\":true}");
}

TEST_F(AutostartTest, ADataFolderThatCannotBeMadeStopsTheDefault) {
  ASSERT_TRUE(write_file_atomically(folder.path() / "file", "x"));
  Autostart blocked(backend, folder.path() / "file" / "Lumeno");
  blocked.ensureDefaultAutostart();
  EXPECT_EQ(backend.writes, 0);
  // And a preference that cannot be written does not fail the switch.
  EXPECT_TRUE(blocked.setAutostartEnabled(true));
  EXPECT_TRUE(backend.enabled);
}

}  // namespace
}  // namespace lumeno
