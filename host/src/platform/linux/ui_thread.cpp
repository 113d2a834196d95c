#include "platform/linux/ui_thread.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace lumeno::platform {
namespace {

std::atomic<bool> g_closed{false};
std::thread::id g_ui_thread;

// One waiting caller: the UI thread marks it done; the caller polls `g_closed`
// while it waits so that it never waits for a loop that will not run again.
struct Waiter {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool started = false;
  bool abandoned = false;  // the caller stopped waiting before the task started
  bool done = false;
  bool ran = false;
};

struct Job {
  std::function<void()> task;
  std::shared_ptr<Waiter> waiter;  // null for posted tasks
};

gboolean run_job(gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (!job->waiter) {
    if (!g_closed.load()) job->task();
    return G_SOURCE_REMOVE;
  }
  Waiter& waiter = *job->waiter;
  {
    std::lock_guard lock(waiter.mutex);
    if (waiter.abandoned || g_closed.load()) {
      waiter.done = true;
      waiter.done_cv.notify_all();
      return G_SOURCE_REMOVE;
    }
    waiter.started = true;
  }
  job->task();
  std::lock_guard lock(waiter.mutex);
  waiter.done = true;
  waiter.ran = true;
  waiter.done_cv.notify_all();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) {
  delete static_cast<Job*>(data);
}

void queue(Job* job) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
  g_source_set_callback(source, run_job, job, free_job);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace

void adopt_ui_thread() {
  g_ui_thread = std::this_thread::get_id();
}

bool on_ui_thread() {
  return std::this_thread::get_id() == g_ui_thread;
}

void post_to_ui_thread(std::function<void()> task) {
  if (g_closed.load()) return;
  queue(new Job{std::move(task), nullptr});
}

bool run_on_ui_thread(const std::function<void()>& task) {
  if (g_closed.load()) return false;
  if (on_ui_thread()) {
    task();
    return true;
  }
  auto waiter = std::make_shared<Waiter>();
  queue(new Job{task, waiter});
  std::unique_lock lock(waiter->mutex);
  while (!waiter->done) {
    waiter->done_cv.wait_for(lock, std::chrono::milliseconds(200));
    // A task that has started is waited for to the end: it may use the
    // caller's stack.
    if (!waiter->done && !waiter->started && g_closed.load()) {
      waiter->abandoned = true;
      return false;
    }
  }
  return waiter->ran;
}

void close_ui_thread() {
  g_closed.store(true);
}

}  // namespace lumeno::platform
