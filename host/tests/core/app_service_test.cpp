/*
 * Tests AppService against hand-made collaborators: FakeUpdater returns whatever answers a case
 * stores in it, FakeTray counts refreshes, and the fixture wires a real Autostart over a fake
 * backend in a temporary folder. The update operations turn updater results into UpdateInfo values
 * with a message; switching autostart writes a preference file and refreshes the tray after
 * success; system info combines build constants, the two version strings passed at construction
 * and the machine facts from a callback. The last test drives the same services through a Bridge
 * to see how a failed switch reaches the page.
 */
#include "core/app_service.h"

#include <gtest/gtest.h>

#include "build_config.h"
#include "core/atomic_file.h"
#include "core/bound_services.h"
#include "core/fakes.h"

namespace lumeno {
namespace {

using nlohmann::json;
using testing::FakeAutostartBackend;
using testing::FakePlatform;
using testing::TempFolder;

class FakeUpdater final : public Updater {
 public:
  // Every answer starts as a success, with check giving an empty optional, so a case sets only the
  // answer it makes fail or find a release.
  Result<std::optional<json>> check() override { return check_answer; }
  Result<void> download_and_install() override { return download_answer; }
  Result<void> restart() override { return restart_answer; }
  Result<void> check_and_install() override { return {}; }

  Result<std::optional<json>> check_answer = std::optional<json>();
  Result<void> download_answer;
  Result<void> restart_answer;
};

class FakeTray final : public TrayAutostartItem {
 public:
  void RefreshAutoItem() override { ++refreshes; }
  int refreshes = 0;
};

class AppServiceTest : public ::testing::Test {
 protected:
  // m_autostart and m_app are built in declaration order after m_folder and m_backend, which they
  // use; moving those members below them would hand them objects not yet built.
  AppServiceTest()
      : m_autostart(m_backend, m_folder.path() / "Lumeno"),
        m_app(m_autostart, {"GTK 3 / WebKitGTK", "WebKitGTK 2.44.2", [] { return machine(); }}) {}

  // Fixed facts so the system info test can spell out every expected number.
  static MachineFacts machine() {
    return {{"Debian GNU/Linux", "12", "Debian GNU/Linux 12 (bookworm)"},
            {8192000000ull, 5120000000ull},
            {"Example CPU @ 3.00GHz", 4, 2}};
  }

  TempFolder m_folder;
  FakeAutostartBackend m_backend;
  Autostart m_autostart;
  AppService m_app;
  CallContext m_context;
};

TEST_F(AppServiceTest, UpdateOperationsAnswerTheirMessages) {
  const json release = {{"version", "1.0.5"}, {"publishedAt", "0001-01-01T00:00:00Z"}};
  struct Case {
    const char* name;
    std::function<void(FakeUpdater&)> arrange;
    // A pointer to member lets one loop run all three update operations from the same table.
    UpdateInfo (AppService::*operation)(const CallContext&);
    json expected;
  };
  const Case cases[] = {
      {"up to date",
       [](FakeUpdater&) {},
       &AppService::CheckUpdate,
       {{"ok", true}, {"updateInfo", nullptr}, {"message", "当前已是最新版本"}}},
      {"release found",
       [&](FakeUpdater& u) { u.check_answer = std::optional<json>(release); },
       &AppService::CheckUpdate,
       {{"ok", true}, {"updateInfo", release}, {"message", "发现新版本 1.0.5"}}},
      {"check fails",
       [](FakeUpdater& u) { u.check_answer = Error{"HTTP 500"}; },
       &AppService::CheckUpdate,
       {{"ok", false}, {"updateInfo", nullptr}, {"message", "检查更新失败：HTTP 500"}}},
      {"downloaded",
       [](FakeUpdater&) {},
       &AppService::DownloadUpdate,
       {{"ok", true}, {"updateInfo", nullptr}, {"message", "下载完成"}}},
      {"download fails",
       [](FakeUpdater& u) { u.download_answer = Error{"no pending release"}; },
       &AppService::DownloadUpdate,
       {{"ok", false}, {"updateInfo", nullptr}, {"message", "下载失败：no pending release"}}},
      {"restarting",
       [](FakeUpdater&) {},
       &AppService::QuitAndInstall,
       {{"ok", true}, {"updateInfo", nullptr}, {"message", "正在重启"}}},
      {"restart fails",
       [](FakeUpdater& u) { u.restart_answer = Error{"nothing staged"}; },
       &AppService::QuitAndInstall,
       {{"ok", false}, {"updateInfo", nullptr}, {"message", "重启失败：nothing staged"}}},
  };
  // A fresh updater per case, installed with set_updater before the call, so answers set by one
  // case cannot carry into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpdater updater;
    c.arrange(updater);
    m_app.set_updater(&updater);
    // UpdateInfo converts to JSON with the keys ok, updateInfo and message, which is what the
    // expected objects compare against.
    EXPECT_EQ(json((m_app.*c.operation)(m_context)), c.expected);
  }
}

// Before set_updater has been called, each update operation fails with the same message and no
// release.
TEST_F(AppServiceTest, WithoutAnUpdaterEveryUpdateOperationSaysSo) {
  const json expected = {{"ok", false}, {"updateInfo", nullptr}, {"message", "更新模块未初始化"}};
  EXPECT_EQ(json(m_app.CheckUpdate(m_context)), expected);
  EXPECT_EQ(json(m_app.DownloadUpdate(m_context)), expected);
  EXPECT_EQ(json(m_app.QuitAndInstall(m_context)), expected);
}

TEST_F(AppServiceTest, SwitchingAutostartRefreshesTheTrayOnlyOnSuccess) {
  // With no tray set yet the switch still succeeds.
  EXPECT_TRUE(m_app.SetAutostartEnabled(m_context, true));  // no tray yet: nothing to refresh
  EXPECT_TRUE(m_app.IsAutostartEnabled(m_context));

  FakeTray tray;
  m_app.set_tray(&tray);
  EXPECT_TRUE(m_app.SetAutostartEnabled(m_context, false));
  EXPECT_FALSE(m_app.IsAutostartEnabled(m_context));
  EXPECT_EQ(tray.refreshes, 1);
  // The preference file holds compact JSON with no spaces or trailing newline.
  EXPECT_EQ(read_whole_file(m_autostart.preference_file()).value(), "{\"enabled\":false}");

  // The platform's switch fails: so does the operation, and the tray stays.
  m_backend.failure = "cannot create folder /home/u/.config/autostart: Not a directory";
  auto failed = m_app.SetAutostartEnabled(m_context, true);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message.empty());
  // After the failed switch the refresh count stays at 1 and the file still records the earlier
  // false.
  EXPECT_EQ(tray.refreshes, 1);
  EXPECT_EQ(read_whole_file(m_autostart.preference_file()).value(), "{\"enabled\":false}");
}

TEST_F(AppServiceTest, SystemInfoCarriesTheBuildAndTheMachine) {
  // appPath is empty and nodeVersion a dash; electronVersion and chromeVersion are the two strings
  // given to the AppService constructor, and os, memory and cpu mirror machine().
  const json expected = {
      {"appVersion", build::kVersion},
      {"appId", "cn.orvane.task"},
      {"appPath", ""},
      {"electronVersion", "GTK 3 / WebKitGTK"},
      {"chromeVersion", "WebKitGTK 2.44.2"},
      {"nodeVersion", "—"},
      {"os",
       {{"name", "Debian GNU/Linux"},
        {"version", "12"},
        {"description", "Debian GNU/Linux 12 (bookworm)"}}},
      {"memory", {{"physical", {{"total", 8192000000ull}, {"available", 5120000000ull}}}}},
      {"cpu", {{"model", "Example CPU @ 3.00GHz"}, {"logicalThreads", 4}, {"physicalCores", 2}}},
  };
  EXPECT_EQ(json(m_app.GetSystemInfo(m_context)), expected);
}

TEST(AppServiceBridgeTest, AFailedSwitchReachesThePageAsARejectionWithItsText) {
  TempFolder folder;
  FakeAutostartBackend backend;
  backend.failure = "cannot create folder /x/autostart: Not a directory";
  Autostart autostart(backend, folder.path() / "Lumeno");
  // Empty system information is enough here, since only autostart and widget operations are
  // called.
  AppService app(autostart, {});
  FakePlatform platform;
  WidgetService widgets(platform, folder.path() / "widgets.json");
  Bridge bridge;
  ASSERT_TRUE(register_bound_services(bridge, app, widgets));

  // The backend's failure text comes back as the reply's error; it contains autostart because the
  // backend's message does.
  json reply = bridge.call(call_id("AppService", "SetAutostartEnabled"), json::array({true}), {});
  ASSERT_TRUE(reply.contains("error"));
  EXPECT_NE(reply["error"].get<std::string>().find("autostart"), std::string::npos);
  // The failed switch left the backend off, so the bridge answers false.
  EXPECT_EQ(bridge.call(call_id("AppService", "IsAutostartEnabled"), json::array(), {}),
            (json{{"result", false}}));
  // A widget kind the service does not know is rejected, and a widget with no stored state reports
  // an alpha of 1.0.
  EXPECT_EQ(bridge.call(call_id("WidgetService", "OpenWidget"), json::array({"clock"}), {}),
            (json{{"error", "unknown widget kind"}}));
  EXPECT_EQ(bridge.call(call_id("WidgetService", "GetWidgetAlpha"), json::array({"todo"}), {}),
            (json{{"result", 1.0}}));
}

}  // namespace
}  // namespace lumeno
