#include "platform/linux/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace lumeno::platform {
namespace {

// Iterates the default main context until `done` or a deadline.
template <typename Done>
void pump_until(Done done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE);
}

// One test, since closing the UI thread cannot be undone within a process.
TEST(UiThread, RunsWorkOnTheUiThreadAndReleasesWaitersWhenClosed) {
  adopt_ui_thread();
  const auto ui = std::this_thread::get_id();

  // On the UI thread a task runs at once.
  bool direct = false;
  EXPECT_TRUE(run_on_ui_thread([&] { direct = true; }));
  EXPECT_TRUE(direct);

  // From a worker, the task runs on the UI thread and the worker gets its value.
  auto from_worker = std::async(std::launch::async, [&] {
    return call_on_ui_thread([&] { return std::this_thread::get_id() == ui; });
  });
  pump_until(
      [&] { return from_worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(from_worker.get(), std::optional<bool>(true));

  // Posted tasks run in order.
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) post_to_ui_thread([&order, i] { order.push_back(i); });
  pump_until([&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

  // A worker waiting when the loop ends is released without its task running.
  std::atomic<bool> ran{false};
  auto waiting =
      std::async(std::launch::async, [&] { return run_on_ui_thread([&] { ran = true; }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  close_ui_thread();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  pump_until([] { return true; });
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(run_on_ui_thread([] {}));
}

}  // namespace
}  // namespace lumeno::platform
