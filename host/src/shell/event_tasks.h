// The shell's event tasks: window notifications and menu actions run here,
// off the UI thread and in the order they were raised, so a handler may call
// into the core (which may in turn wait for the UI thread) without blocking
// the windows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace lumeno::shell {

class EventTasks {
 public:
  EventTasks();
  // Runs what is due already, then ends the thread; later tasks are dropped.
  // The owner calls it before it takes apart what the tasks use.
  void shutdown();
  ~EventTasks();
  EventTasks(const EventTasks&) = delete;
  EventTasks& operator=(const EventTasks&) = delete;

  // Queues a task; a task that throws is logged and the next one runs.
  void post(std::function<void()> task);
  // Queues a task that becomes due `delay_ms` from now.
  void post_after(int delay_ms, std::function<void()> task);

 private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Tasks by the time they are due; equal times keep their order.
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_queue;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace lumeno::shell
