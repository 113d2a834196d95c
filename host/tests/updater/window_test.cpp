// The update window's flow, the menu's check-and-install and the periodic check.
#include "updater_fixture.h"

namespace lumeno::updater::testing {
namespace {

using Window = UpdaterFixture;

// The script of the published release; some tests append padding to make the download larger.
const std::string kProgram = "#!/bin/sh\necho new\n";

// Collapses the views into the run of distinct consecutive states, so several progress views in
// one state, such as Downloading, count once; views are read under the window's mutex.
std::vector<UpdateState> states_of(FakeUpdateWindow::Shared& window) {
  std::lock_guard lock(window.mutex);
  std::vector<UpdateState> states;
  for (const auto& view : window.views)
    if (states.empty() || states.back() != view.state) states.push_back(view.state);
  return states;
}

// Gives a default UpdateView when nothing was shown, so callers can compare its fields without
// checking for emptiness.
UpdateView last_view(FakeUpdateWindow::Shared& window) {
  std::lock_guard lock(window.mutex);
  return window.views.empty() ? UpdateView{} : window.views.back();
}

// The handler is copied under the lock and called after it is released, so a handler that locks
// the same mutex to update the window cannot deadlock.
void press(FakeUpdateWindow::Shared& window, UpdateChoice choice) {
  std::function<void(UpdateChoice)> handler;
  {
    std::lock_guard lock(window.mutex);
    handler = window.handler;
  }
  ASSERT_TRUE(handler);
  handler(choice);
}

TEST_F(Window, CheckAndInstallShowsProgressUntilReady) {
  // 300000 padding bytes make the artifact larger than 300000, which the total checked below
  // relies on.
  publish(kProgram + std::string(300000, '#'));
  auto updater = make_updater();
  ASSERT_TRUE(updater->check_and_install().has_value());
  EXPECT_EQ(states_of(*m_window),
            (std::vector<UpdateState>{UpdateState::Checking, UpdateState::Available,
                                      UpdateState::Downloading, UpdateState::Verifying,
                                      UpdateState::Installing, UpdateState::Ready}));
  UpdateView ready = last_view(*m_window);
  EXPECT_EQ(ready.version, "1.0.5");
  // Ready reports a finished download: done has reached total.
  EXPECT_EQ(ready.done, ready.total);
  EXPECT_GT(ready.total, 300000u);
  EXPECT_EQ(ready.choices,
            (std::vector<UpdateChoice>{UpdateChoice::Restart, UpdateChoice::SkipVersion,
                                       UpdateChoice::RemindLater}));
  EXPECT_TRUE(m_window->shown);
}

TEST_F(Window, UpToDateAndErrorsAreShown) {
  // A 404 manifest counts as up to date and succeeds, while the 502 below fails the call and shows
  // an Error view naming the status.
  m_manifest_status = 404;
  auto updater = make_updater();
  ASSERT_TRUE(updater->check_and_install().has_value());
  EXPECT_EQ(last_view(*m_window).state, UpdateState::UpToDate);
  EXPECT_EQ(last_view(*m_window).message, "当前已是最新版本");

  m_manifest_status = 502;
  ASSERT_FALSE(updater->check_and_install().has_value());
  EXPECT_EQ(last_view(*m_window).state, UpdateState::Error);
  EXPECT_NE(last_view(*m_window).message.find("HTTP 502"), std::string::npos)
      << last_view(*m_window).message;
}

TEST_F(Window, ChecksFromThePageDoNotOpenTheWindow) {
  publish(kProgram);
  auto updater = make_updater();
  // check() and download_and_install() work without the window: it must stay hidden and receive no
  // views.
  ASSERT_TRUE(updater->check().has_value());
  ASSERT_TRUE(updater->download_and_install().has_value());
  EXPECT_FALSE(m_window->shown);
  EXPECT_TRUE(m_window->views.empty());
}

TEST_F(Window, SkippedVersionIsNotOfferedAgainThisRun) {
  publish(kProgram);
  auto updater = make_updater();
  ASSERT_TRUE(updater->check_and_install().has_value());
  auto staged = updater->staged_file();
  ASSERT_TRUE(staged);
  // Skipping hides the window, drops the staged file and its staging folders; the same version is
  // then found as no release (an empty value), and download_and_install fails.
  press(*m_window, UpdateChoice::SkipVersion);
  EXPECT_FALSE(m_window->shown);
  EXPECT_FALSE(updater->staged_file());
  EXPECT_TRUE(staging_folders().empty());
  auto again = updater->check();
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again.value());
  EXPECT_FALSE(updater->download_and_install().has_value());

  // A later version is offered again.
  m_manifest_body =
      R"({"version":"1.0.6","artifacts":[{"url":"files/lumeno-1.0.5","digest":"AAAA"}]})";
  // Only check() runs here, so only the newer version number matters.
  auto newer = updater->check();
  ASSERT_TRUE(newer.has_value() && newer.value());
  EXPECT_EQ((*newer.value())["version"], "1.0.6");
}

TEST_F(Window, InstallAndCancelChoices) {
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool requested = false, released = false;
  // The route signals that it was requested, then blocks until released or 10 s pass, so Cancel
  // can be pressed while the download is in flight.
  m_site.server().Get("/slow", [&](const httplib::Request&, httplib::Response& response) {
    std::unique_lock lock(gate_mutex);
    requested = true;
    gate.notify_all();
    gate.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    response.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
  });
  m_manifest_body = R"({"version":"1.0.5","artifacts":[{"url":"slow","digest":"AAAA"}]})";
  auto updater = make_updater();
  ASSERT_TRUE(updater->check().has_value());
  // choose(Install) starts the download on its own, so the test waits until the server has the
  // request before cancelling.
  updater->choose(UpdateChoice::Install);  // as from the window, after a check found the release
  {
    std::unique_lock lock(gate_mutex);
    ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(10), [&] { return requested; }));
  }
  press(*m_window, UpdateChoice::Cancel);
  {
    std::lock_guard lock(gate_mutex);
    released = true;
  }
  gate.notify_all();
  EXPECT_TRUE(eventually([&] { return updater->state() == UpdateState::Idle; }))
      << state_name(updater->state());
  EXPECT_FALSE(updater->staged_file());
  EXPECT_TRUE(eventually([&] { return staging_folders().empty(); }));
  updater->stop();
}

TEST_F(Window, PeriodicCheckWaitsOneIntervalAndSkipsWhileStaged) {
  publish(kProgram);
  auto updater = make_updater(
      [](UpdaterSettings& settings) { settings.check_interval = std::chrono::milliseconds(800); });
  // The first periodic check comes only after one interval, so no manifest request is counted
  // right after start.
  updater->start_periodic_check();
  {
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_manifest_requests, 0) << "no check at start";
  }
  ASSERT_TRUE(eventually([&] { return updater->state() == UpdateState::Ready; }));
  EXPECT_TRUE(m_window->shown) << "a found release opens the window";
  int after_staging;
  {
    std::lock_guard lock(m_mutex);
    after_staging = m_manifest_requests;
  }
  // Two seconds span at least two more 800 ms intervals; the request count must stay unchanged
  // while a release is staged.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  {
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_manifest_requests, after_staging) << "no checks while a release is staged";
  }
  updater->stop();
}

TEST_F(Window, PeriodicCheckStaysQuietWhenUpToDate) {
  // With 404 every periodic check finds nothing; two requests show the loop keeps running without
  // opening the window.
  m_manifest_status = 404;
  auto updater = make_updater(
      [](UpdaterSettings& settings) { settings.check_interval = std::chrono::milliseconds(100); });
  updater->start_periodic_check();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m_mutex);
    return m_manifest_requests >= 2;
  }));
  updater->stop();
  EXPECT_FALSE(m_window->shown);
}

TEST_F(Window, APeriodicCheckCutShortByTheProgramEndingShowsNothing) {
  {
    std::lock_guard lock(m_mutex);
    // The manifest answer is delayed 3 s, far past the 50 ms interval, so stop() arrives while the
    // first check still waits for it.
    m_manifest_delay = std::chrono::milliseconds(3000);
  }
  auto updater = make_updater(
      [](UpdaterSettings& settings) { settings.check_interval = std::chrono::milliseconds(50); });
  updater->start_periodic_check();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m_mutex);
    return m_manifest_requests >= 1;
  }));
  updater->stop();  // cancels the check waiting for its answer
  EXPECT_FALSE(m_window->shown);
}

}  // namespace
}  // namespace lumeno::updater::testing
