/*
 * Runs posted tasks on one worker thread, started in the constructor, in order of due time.
 * post_after stamps each task with a steady-clock time and wakes the worker; run sleeps on the
 * condition variable until the earliest task is due, takes it out under the lock and runs it
 * unlocked. shutdown raises the stop flag, wakes the worker and joins it.
 */
#include "shell/event_tasks.h"

#include <chrono>
#include <exception>

#include "core/log.h"

namespace lumeno::shell {

EventTasks::EventTasks() : m_thread([this] { run(); }) {}

EventTasks::~EventTasks() {
  shutdown();
}

void EventTasks::shutdown() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  // Skips the join when called from a task on the worker itself, which could never finish joining
  // its own thread.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void EventTasks::post(std::function<void()> task) {
  post_after(0, std::move(task));
}

void EventTasks::post_after(int delay_ms, std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    // Tasks posted after shutdown are dropped without notice.
    if (m_stopping) return;
    m_queue.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms),
                    std::move(task));
  }
  m_wake.notify_one();
}

void EventTasks::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      for (;;) {
        if (m_stopping) {
          // Tasks due now still run; timers not yet due are dropped.
          if (m_queue.empty() || m_queue.begin()->first > std::chrono::steady_clock::now()) return;
          break;
        }
        if (m_queue.empty()) {
          m_wake.wait(lock);
          continue;
        }
        auto due = m_queue.begin()->first;
        if (due <= std::chrono::steady_clock::now()) break;
        m_wake.wait_until(lock, due);
      }
      // Taken out under the lock and run after it is released, so a task may post further tasks.
      task = std::move(m_queue.begin()->second);
      m_queue.erase(m_queue.begin());
    }
    try {
      task();
    } catch (const std::exception& error) {
      log_line("shell", std::string("event task failed: ") + error.what());
    } catch (...) {
      log_line("shell", "event task failed");
    }
  }
}

}  // namespace lumeno::shell
