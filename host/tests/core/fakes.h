// Fake window shell, platform, updater and autostart backend that record what
// the core asks of them. Safe to use from several threads.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/autostart.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/updater.h"
#include "core/window_shell.h"

namespace lumeno::testing {

// Records every request the core makes of a window and lets the test play the shell's side; all
// mutable state is read and written under m_mutex, so tests and worker threads can touch it at
// once.
class FakeWindow final : public Window {
  // Runs f while holding m_mutex and returns its result; decltype(f()) lets one helper serve both
  // void updates and value-returning reads.
  template <typename F>
  auto with_lock(F&& f) -> decltype(f()) {
    std::lock_guard lock(m_mutex);
    return f();
  }

 public:
  // Starting position, size and on-top state are copied out of the settings, so later calls change
  // these copies while settings() keeps what the window was created with; a missing position
  // becomes Point{}.
  explicit FakeWindow(WindowSettings settings)
      : m_settings(std::move(settings)),
        m_position(m_settings.position.value_or(Point{})),
        m_size(m_settings.size),
        m_on_top(m_settings.always_on_top) {}

  const std::string& name() const override { return m_settings.name; }
  void set_min_size(Size size) override {
    with_lock([&] { m_min = size; });
  }
  void set_max_size(Size size) override {
    with_lock([&] { m_max = size; });
  }
  void show() override {
    with_lock([&] {
      ++m_shows;
      m_visible = true;
    });
  }
  void focus() override {
    with_lock([&] { ++m_focuses; });
  }
  // A real window stops being visible when it is asked to close; its closing
  // notification comes later (fire_closing).
  void close() override {
    with_lock([&] {
      ++m_close_requests;
      m_visible = false;
    });
  }
  bool is_visible() override {
    return with_lock([&] { return m_visible; });
  }
  Point position() override {
    return with_lock([&] { return m_position; });
  }
  Size size() override {
    return with_lock([&] { return m_size; });
  }
  void set_always_on_top(bool on_top) override {
    with_lock([&] { m_on_top = on_top; });
  }
  void set_opacity(std::uint8_t alpha) override {
    with_lock([&] { m_opacity = alpha; });
  }
  void hide_from_taskbar() override {
    with_lock([&] { m_hidden_from_taskbar = true; });
  }
  // Handlers accumulate: each registration adds one, and fire_closing calls all of them in order.
  void on_closing(std::function<void()> handler) override {
    with_lock([&] { m_closing.push_back(handler); });
  }
  void on_hidden(std::function<void()> handler) override {
    with_lock([&] { m_hidden.push_back(handler); });
  }

  // What the shell's event thread would do when the native window closes or hides.
  void fire_closing() { fire(m_closing); }
  void fire_hidden() { fire(m_hidden); }
  // The user moved or resized the window, or it went away behind our back.
  void move_to(Point position, Size size) {
    with_lock([&] {
      m_position = position;
      m_size = size;
    });
  }
  // Changes visibility without firing any handler, as when a native window disappears unannounced.
  void set_visible(bool visible) {
    with_lock([&] { m_visible = visible; });
  }

  const WindowSettings& settings() const { return m_settings; }
  Size min_size() {
    return with_lock([&] { return m_min; });
  }
  Size max_size() {
    return with_lock([&] { return m_max; });
  }
  int shows() {
    return with_lock([&] { return m_shows; });
  }
  int focuses() {
    return with_lock([&] { return m_focuses; });
  }
  int close_requests() {
    return with_lock([&] { return m_close_requests; });
  }
  bool on_top() {
    return with_lock([&] { return m_on_top; });
  }
  // The last opacity set; none while the window was left opaque.
  std::optional<std::uint8_t> opacity() {
    return with_lock([&] { return m_opacity; });
  }
  bool hidden_from_taskbar() {
    return with_lock([&] { return m_hidden_from_taskbar; });
  }

 private:
  // Copies the handlers under the lock and calls them after releasing it, because a handler that
  // calls back into this window would otherwise try to take the non-recursive m_mutex a second
  // time and deadlock.
  void fire(const std::vector<std::function<void()>>& handlers) {
    std::vector<std::function<void()>> copy;
    with_lock([&] { copy = handlers; });
    for (auto& handler : copy) handler();
  }

  std::mutex m_mutex;
  // Const after construction, which is why settings() returns it without taking the lock.
  const WindowSettings m_settings;
  Point m_position;
  Size m_size;
  Size m_min, m_max;
  bool m_on_top;
  bool m_visible = true;  // a created window shows while the loop runs
  int m_shows = 0, m_focuses = 0, m_close_requests = 0;
  std::optional<std::uint8_t> m_opacity;
  bool m_hidden_from_taskbar = false;
  std::vector<std::function<void()>> m_closing, m_hidden;
};

struct EmittedEvent {
  std::string name;
  nlohmann::json data;
};

class FakeShell final : public WindowShell {
 public:
  // Keeps every created window in m_windows, so tests can inspect one after the core has let it
  // go; with fail_create set, returns nullptr and records nothing.
  std::shared_ptr<Window> create_window(const WindowSettings& settings) override {
    std::lock_guard lock(m_mutex);
    if (fail_create) return nullptr;
    auto window = std::make_shared<FakeWindow>(settings);
    m_windows.push_back(window);
    return window;
  }
  // Events are stored in the order emitted, for events() to hand back as a copy.
  void emit_event(const std::string& name, const nlohmann::json& data) override {
    std::lock_guard lock(m_mutex);
    m_events.push_back({name, data});
  }
  void quit() override {}

  std::vector<std::shared_ptr<FakeWindow>> windows() {
    std::lock_guard lock(m_mutex);
    return m_windows;
  }
  std::shared_ptr<FakeWindow> last_window() {
    std::lock_guard lock(m_mutex);
    return m_windows.empty() ? nullptr : m_windows.back();
  }
  std::vector<EmittedEvent> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  // Atomic so a test may switch it while other threads are creating windows.
  std::atomic<bool> fail_create{false};

 private:
  std::mutex m_mutex;
  std::vector<std::shared_ptr<FakeWindow>> m_windows;
  std::vector<EmittedEvent> m_events;
};

class FakePlatform final : public Platform {
 public:
  int primary_screen_width() override { return screen_width; }
  std::optional<Rect> primary_work_area() override { return work_area; }

  // Defaults: a 1920-pixel-wide primary screen with a work area from 0,0 to 1920,1040; tests
  // overwrite either field, and a nullopt work area means none is known.
  int screen_width = 1920;
  std::optional<Rect> work_area = Rect{0, 0, 1920, 1040};
};

// A start-at-login switch whose state and failures the test sets.
class FakeAutostartBackend final : public AutostartBackend {
 public:
  bool is_enabled() override { return enabled; }
  // Counts every attempt, including failed ones; when failure is set it returns that message as
  // the error and leaves enabled unchanged.
  Result<void> write(bool on) override {
    ++writes;
    if (failure) return Error{*failure};
    enabled = on;
    return {};
  }
  bool enabled = false;
  int writes = 0;
  std::optional<std::string> failure;
};

// A folder under the system's temporary folder, removed with its content.
class TempFolder {
 public:
  // Two random numbers in the name keep the folders of concurrent test runs apart.
  TempFolder() {
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() /
             ("lumeno-core-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ignored;
    // Gives the owner full rights back first, so a folder a test made read-only can still be
    // emptied; errors go to an ignored code rather than an exception.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Collects log lines for the lifetime of the object.
class LogCapture {
 public:
  // Installs a sink that appends each line under m_mutex, since logging may come from several
  // threads, and keeps the sink it replaced; the destructor puts that one back, so captures nest.
  LogCapture()
      : m_previous(set_log_sink([this](std::string_view line) {
          std::lock_guard lock(m_mutex);
          m_lines.emplace_back(line);
        })) {}
  ~LogCapture() { set_log_sink(std::move(m_previous)); }
  std::vector<std::string> lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
  LogSink m_previous;
};

}  // namespace lumeno::testing
