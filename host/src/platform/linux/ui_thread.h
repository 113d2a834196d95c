// The UI thread: the thread that initialised GTK and runs its main loop.
// GTK and WebKit objects are touched only there; other threads hand work to
// it and, where they need the effect, wait for it.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace lumeno::platform {

// Called once by the thread that initialised GTK.
void adopt_ui_thread();
bool on_ui_thread();

// Queues `task` for the UI thread and returns at once.
void post_to_ui_thread(std::function<void()> task);

// Runs `task` on the UI thread and waits for it. On the UI thread itself the
// task runs directly. Answers false when the task could not run because the
// message loop has ended (see close_ui_thread).
bool run_on_ui_thread(const std::function<void()>& task);

// run_on_ui_thread for a task with a value; none when it could not run.
template <typename F, typename R = std::invoke_result_t<F>>
requires(!std::is_void_v<R>) std::optional<R> call_on_ui_thread(F&& task) {
  std::optional<R> value;
  run_on_ui_thread([&] { value.emplace(task()); });
  return value;
}

// After the message loop has ended: tasks still queued are dropped, waiting
// callers return, and new tasks are refused.
void close_ui_thread();

}  // namespace lumeno::platform
