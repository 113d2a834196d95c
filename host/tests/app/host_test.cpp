/*
 * Tests the assembled host: make_host builds it over the fixture's fakes and a fresh temporary
 * folder, and the tests check the operations its bridge lists, what start does to the shell, the
 * stored widget state and the updater, and how updater set-up failures and update events travel.
 * RecordingUpdater counts start_periodic_check and stop calls, so a test can see that start
 * schedules the check once and that stop reaches the updater. The last two tests build real
 * updaters with make_updater over a ServiceChoice.
 */
#include "app/host.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <thread>

#include "core/fakes.h"

namespace lumeno::app {
namespace {

using lumeno::testing::FakeAutostartBackend;
using lumeno::testing::FakePlatform;
using lumeno::testing::FakeShell;
using lumeno::testing::TempFolder;
using nlohmann::json;

// An updater that records what start-up asks of it.
class RecordingUpdater final : public updater::AppUpdater {
 public:
  // The empty optional from check is what the host reports as up to date; the other update steps
  // succeed without doing anything.
  Result<std::optional<json>> check() override { return std::optional<json>(); }
  Result<void> download_and_install() override { return {}; }
  Result<void> restart() override { return {}; }
  Result<void> check_and_install() override { return {}; }
  // Counters read by the tests to show that start and stop each reached the updater exactly once.
  void start_periodic_check() override { ++periodic_starts; }
  void stop() override { ++stops; }
  int periodic_starts = 0;
  int stops = 0;
};

class HostTest : public ::testing::Test {
 protected:
  // Builds a host whose data folder is the temporary folder and whose widget file is widgets.json
  // inside it; the two callbacks report success for every request, the fifth field is left empty
  // and the last is null.
  std::unique_ptr<Host> make_host() {
    auto created =
        Host::create(m_platform, m_autostart,
                     {m_folder.path(),
                      m_folder.path() / "widgets.json",
                      {},
                      {[](const std::string&) -> Result<void> { return {}; },
                       [](const std::string&, const std::string&) -> Result<void> { return {}; }},
                      std::nullopt,
                      nullptr});
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; on failure the helper returns null and callers ASSERT on that pointer.
    EXPECT_TRUE(created) << created.error().message;
    return created ? std::move(created.value()) : nullptr;
  }

  TempFolder m_folder;
  FakePlatform m_platform;
  FakeAutostartBackend m_autostart;
  FakeShell m_shell;
};

// 6 AppService and 10 WidgetService operations come first, so index 6 is the first WidgetService
// one; then two Runtime operations at 16 and 17 and four ServerService ones at 18 to 21, giving 6
// + 10 + 2 + 4 = 22.
TEST_F(HostTest, EveryBoundOperationIsRegisteredOnceInItsOrder) {
  auto host = make_host();
  ASSERT_TRUE(host);
  std::vector<std::string> names;
  for (const auto& op : host->bridge().describe())
    names.push_back(op["service"].get<std::string>() + "." + op["operation"].get<std::string>());
  ASSERT_EQ(names.size(), 22u);
  EXPECT_EQ(names.front(), "AppService.CheckUpdate");
  EXPECT_EQ(names[6], "WidgetService.OpenWidget");
  EXPECT_EQ(names[16], "Runtime.BrowserOpenURL");
  EXPECT_EQ(names[17], "Runtime.Notification");
  EXPECT_EQ(names[18], "ServerService.GetServer");
  EXPECT_EQ(names[21], "ServerService.ResetServer");
}

TEST_F(HostTest, StartOpensTheMainWindowOverTheStoredWidgetStateAndSchedulesTheCheck) {
  {
    // Written before the host is made, so an alpha of 0.5 later can only come from the host
    // reading this file.
    std::ofstream(m_folder.path() / "widgets.json") << R"({"todo": {"open": false, "x": 5, "y": 6,
        "width": 300, "height": 420, "pinned": false, "hasPos": true, "alpha": 0.5}})";
  }
  auto host = make_host();
  ASSERT_TRUE(host);
  auto updates = std::make_shared<RecordingUpdater>();
  auto main_window = host->start(m_shell, updates);
  ASSERT_TRUE(main_window);
  EXPECT_EQ(main_window->name(), "main");
  auto settings = m_shell.windows().front()->settings();
  // Size and minimum size of the first window the shell was asked to open; an unset position means
  // the window is centred.
  EXPECT_EQ(settings.size, (Size{940, 700}));
  EXPECT_EQ(settings.min_size, (Size{920, 680}));
  EXPECT_EQ(settings.url, "/");
  EXPECT_FALSE(settings.position);  // centred

  CallContext context{"main"};
  EXPECT_DOUBLE_EQ(host->widgets().GetWidgetAlpha(context, "todo"), 0.5);
  // The program starts the six-hourly check itself, once.
  EXPECT_EQ(updates->periodic_starts, 1);
  // The recording updater's empty check answer turns into the up-to-date message.
  EXPECT_EQ(host->app().CheckUpdate(context).Message, "当前已是最新版本");
  // The start-at-login default is the desktop's step, not start-up's.
  EXPECT_EQ(m_autostart.writes, 0);
  host->stop();
  EXPECT_EQ(updates->stops, 1);
}

TEST_F(HostTest, AnUpdaterThatCannotBeConfiguredReportsWhyAndTheHostRuns) {
  auto host = make_host();
  ASSERT_TRUE(host);
  testing::LogCapture log;
  // No executable to replace: the updater cannot be set up.
  ServiceChoice service(m_folder.path() / "service.json", "http://127.0.0.1:9", std::nullopt);
  auto updates = make_updater(m_shell, {service, nullptr, [] {}, {}, ""});
  host->start(m_shell, updates);
  // The set-up failure reaches the page through CheckUpdate with the failure prefix, and the first
  // logged line carries the same reason under an [updater] tag.
  UpdateInfo checked = host->app().CheckUpdate({});
  EXPECT_FALSE(checked.OK);
  EXPECT_EQ(checked.Message, "检查更新失败：无法确定程序文件的位置");
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().front(), "[updater] 无法确定程序文件的位置（更新功能不可用）");
}

TEST_F(HostTest, TheUpdatersEventsReachEveryWindow) {
  // A manifest server that answers one release: the check's event goes to
  // the shell, which sends it to every window.
  httplib::Server site;
  // The artifact's url is relative, so it has to be resolved against the manifest's address.
  site.Get("/update-manifest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version": "99.0.0", "artifacts": [{"url": "files/lumeno"}]})",
                    "application/json");
  });
  // bind_to_any_port picks a free loopback port; serving on its own thread lets the blocking check
  // below reach the server.
  int port = site.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { site.listen_after_bind(); });
  ServiceChoice service(m_folder.path() / "service.json",
                        "http://127.0.0.1:" + std::to_string(port), std::nullopt);
  auto updates =
      make_updater(m_shell, {service, nullptr, [] {}, {}, (m_folder.path() / "lumeno").string()});
  auto found = updates->check();
  // The server is stopped and its thread joined before any ASSERT, because returning early with a
  // joinable std::thread would call std::terminate.
  site.stop();
  serving.join();
  ASSERT_TRUE(found) << found.error().message;
  auto events = m_shell.events();
  // Exactly one event: the check's update-available event, with the manifest's version in its
  // data.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "update-available");
  EXPECT_EQ(events[0].data["version"], "99.0.0");
  updates->stop();
}

}  // namespace
}  // namespace lumeno::app
