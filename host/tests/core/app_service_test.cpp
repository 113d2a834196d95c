#include "core/app_service.h"

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/bound_services.h"
#include "core/fakes.h"
#include "core/xdg_autostart.h"

namespace lumeno {
namespace {

using nlohmann::json;
using testing::FakePlatform;
using testing::TempFolder;

class FakeUpdater final : public Updater {
 public:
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
  AppServiceTest()
      : backend(folder.path() / "autostart",
                [] { return Result<std::filesystem::path>("/usr/bin/lumeno"); }),
        autostart(backend, folder.path() / "Lumeno"),
        app(autostart, {"GTK 3 / WebKitGTK", "WebKitGTK 2.44.2", folder.path() / "root"}) {}

  TempFolder folder;
  XdgAutostart backend;
  Autostart autostart;
  AppService app;
  CallContext context;
};

TEST_F(AppServiceTest, UpdateOperationsAnswerTheirMessages) {
  const json release = {{"version", "1.0.5"}, {"publishedAt", "0001-01-01T00:00:00Z"}};
  struct Case {
    const char* name;
    std::function<void(FakeUpdater&)> arrange;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpdater updater;
    c.arrange(updater);
    app.set_updater(&updater);
    EXPECT_EQ(json((app.*c.operation)(context)), c.expected);
  }
}

TEST_F(AppServiceTest, WithoutAnUpdaterEveryUpdateOperationSaysSo) {
  const json expected = {{"ok", false}, {"updateInfo", nullptr}, {"message", "更新模块未初始化"}};
  EXPECT_EQ(json(app.CheckUpdate(context)), expected);
  EXPECT_EQ(json(app.DownloadUpdate(context)), expected);
  EXPECT_EQ(json(app.QuitAndInstall(context)), expected);
}

TEST_F(AppServiceTest, SwitchingAutostartRefreshesTheTrayOnlyOnSuccess) {
  EXPECT_TRUE(app.SetAutostartEnabled(context, true));  // no tray yet: nothing to refresh
  EXPECT_TRUE(app.IsAutostartEnabled(context));

  FakeTray tray;
  app.set_tray(&tray);
  EXPECT_TRUE(app.SetAutostartEnabled(context, false));
  EXPECT_FALSE(app.IsAutostartEnabled(context));
  EXPECT_EQ(tray.refreshes, 1);
  EXPECT_EQ(read_whole_file(autostart.preference_file()).value(), "{\"enabled\":false}");

  // The autostart folder's place is taken by a file: switching on fails.
  std::filesystem::remove_all(folder.path() / "autostart");
  ASSERT_TRUE(write_file_atomically(folder.path() / "autostart", "x"));
  auto failed = app.SetAutostartEnabled(context, true);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(tray.refreshes, 1);
  EXPECT_EQ(read_whole_file(autostart.preference_file()).value(), "{\"enabled\":false}");
}

TEST_F(AppServiceTest, SystemInfoReportsThisMachine) {
  const auto root = folder.path() / "root";
  std::filesystem::create_directories(root / "etc");
  std::filesystem::create_directories(root / "proc");
  ASSERT_TRUE(write_file_atomically(
      root / "etc/os-release",
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
      "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n"));
  ASSERT_TRUE(write_file_atomically(root / "proc/meminfo",
                                    "MemTotal:        8000000 kB\nMemFree:         1000000 kB\n"
                                    "MemAvailable:    5000000 kB\n"));
  ASSERT_TRUE(write_file_atomically(
      root / "proc/cpuinfo",
      "processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
      "processor\t: 1\nmodel name\t: Example CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
      "processor\t: 2\nmodel name\t: Example CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 1\n\n"
      "processor\t: 3\nmodel name\t: Example CPU @ 3.00GHz\nphysical id\t: 0\ncore id\t\t: 1\n"));
  const json expected = {
      {"appVersion", "1.0.4"},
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
  EXPECT_EQ(json(app.GetSystemInfo(context)), expected);
}

TEST(SystemInfoTest, ParsersCopeWithWhatMachinesWrite) {
  // No MemAvailable (old kernels): free memory instead.
  EXPECT_EQ(parse_meminfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n").Available, 1024u * 1024);
  EXPECT_EQ(parse_meminfo("garbage").Total, 0u);

  // Without core ids (some virtual machines and ARM boards) the count of
  // cores is unknown to the parser; reading the machine falls back.
  CPUInfo arm = parse_cpuinfo("processor\t: 0\nModel\t: Board\n\nprocessor\t: 1\n");
  EXPECT_EQ(arm.LogicalThreads, 2);
  EXPECT_EQ(arm.PhysicalCores, 0);
  EXPECT_EQ(arm.Model, "Board");
  // Two sockets with the same core ids are four cores.
  CPUInfo two = parse_cpuinfo(
      "processor: 0\nphysical id: 0\ncore id: 0\n\nprocessor: 1\nphysical id: 0\ncore id: 1\n\n"
      "processor: 2\nphysical id: 1\ncore id: 0\n\nprocessor: 3\nphysical id: 1\ncore id: 1\n");
  EXPECT_EQ(two.PhysicalCores, 4);

  OSInfo os = parse_os_release("NAME='Arch Linux'\n# comment\nPRETTY_NAME=\"Say \\\"hi\\\"\"\n");
  EXPECT_EQ(os.Name, "Arch Linux");
  EXPECT_EQ(os.Description, "Say \"hi\"");
  EXPECT_EQ(parse_os_release("NAME=Foo\nVERSION=\"3 (x)\"\n").Description, "Foo 3 (x)");

  // This machine: real values, never blanks.
  OSInfo here = read_os_info();
  EXPECT_FALSE(here.Name.empty());
  EXPECT_GT(read_physical_memory().Total, 0u);
  CPUInfo cpu = read_cpu_info();
  EXPECT_GT(cpu.LogicalThreads, 0);
  EXPECT_GT(cpu.PhysicalCores, 0);
  EXPECT_LE(cpu.PhysicalCores, cpu.LogicalThreads);

  // A root with nothing in it still answers a name and counts.
  TempFolder empty;
  EXPECT_EQ(read_os_info(empty.path()).Name, "Linux");
  EXPECT_GT(read_cpu_info(empty.path()).PhysicalCores, 0);
}

TEST(AppServiceBridgeTest, AFailedSwitchReachesThePageAsARejectionWithItsText) {
  TempFolder folder;
  ASSERT_TRUE(write_file_atomically(folder.path() / "autostart", "x"));
  XdgAutostart backend(folder.path() / "autostart",
                       [] { return Result<std::filesystem::path>("/usr/bin/lumeno"); });
  Autostart autostart(backend, folder.path() / "Lumeno");
  AppService app(autostart, {});
  FakePlatform platform;
  WidgetService widgets(platform, folder.path() / "widgets.json");
  Bridge bridge;
  ASSERT_TRUE(register_bound_services(bridge, app, widgets));

  json reply = bridge.call(call_id("AppService", "SetAutostartEnabled"), json::array({true}), {});
  ASSERT_TRUE(reply.contains("error"));
  EXPECT_NE(reply["error"].get<std::string>().find("autostart"), std::string::npos);
  EXPECT_EQ(bridge.call(call_id("AppService", "IsAutostartEnabled"), json::array(), {}),
            (json{{"result", false}}));
  EXPECT_EQ(bridge.call(call_id("WidgetService", "OpenWidget"), json::array({"clock"}), {}),
            (json{{"error", "unknown widget kind"}}));
  EXPECT_EQ(bridge.call(call_id("WidgetService", "GetWidgetAlpha"), json::array({"todo"}), {}),
            (json{{"result", 1.0}}));
}

}  // namespace
}  // namespace lumeno
