// What the core asks of the window shell. The GTK shell (shell/gtk) and the
// browser-mode shell (shell/browser) implement it; unit tests use a fake.
//
// Threading: every member may be called from any thread. The shell carries
// window operations out on its UI thread and waits for them, so a caller on
// a bound-call worker thread sees the effect when the call returns. The shell
// must not call back into the core while it holds a lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumeno {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rgba {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct WindowSettings {
  std::string name;  // "main", "widget-todo", ...
  std::string title;
  std::string url;  // a path of the web application: "/" or "/#/widget/todo"
  Size size;
  std::optional<Point> position;  // none: centred on the primary screen
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  bool frameless = false;
  bool resizable = true;
  bool always_on_top = false;
  bool context_menu = false;       // the browser's built-in context menu
  bool hide_from_taskbar = false;  // also a utility window (no pager, no Alt+Tab entry)
  Rgba background;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& name() const = 0;
  virtual void set_min_size(Size size) = 0;
  virtual void set_max_size(Size size) = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
  // Asks the window to close; its closing notification follows.
  virtual void close() = 0;
  virtual bool is_visible() = 0;
  virtual Point position() = 0;
  virtual Size size() = 0;
  virtual void set_always_on_top(bool on_top) = 0;
  // The whole window's opacity, 0 (clear) to 255 (opaque); kept across a
  // rebuild of the native window.
  virtual void set_opacity(std::uint8_t alpha) = 0;
  // Takes the window out of the taskbar and the window switcher.
  virtual void hide_from_taskbar() = 0;

  // Notifications arrive on an event thread of the shell, never with a shell
  // lock held; a handler may call back into the core.
  // `on_hidden` is raised only when the program hides the window; the user
  // minimising it or switching workspace is no hiding.
  virtual void on_closing(std::function<void()> handler) = 0;
  virtual void on_hidden(std::function<void()> handler) = 0;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Creates a window; while the message loop runs, the native window exists
  // when this returns.
  virtual std::shared_ptr<Window> create_window(const WindowSettings& settings) = 0;
  // Sends a host event to every window of the application; `data` is null
  // when the event carries none.
  virtual void emit_event(const std::string& name, const nlohmann::json& data) = 0;
  // Ends the message loop.
  virtual void quit() = 0;
};

}  // namespace lumeno
