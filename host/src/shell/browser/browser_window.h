// A "window" of browser mode: a record of what a desktop window would be
// (name, address, geometry, open or closed). Closing it runs its closing
// notification on the shell's event tasks, as a desktop window does.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/window_shell.h"
#include "shell/event_tasks.h"

namespace lumeno::shell::browser {

class BrowserWindow final : public Window {
 public:
  // A window without a position is centred on a screen of `screen` size.
  BrowserWindow(WindowSettings settings, Size screen, EventTasks& events);

  const std::string& name() const override { return m_settings.name; }
  void set_min_size(Size size) override;
  void set_max_size(Size size) override;
  void show() override;
  void focus() override {}
  void close() override;
  bool is_visible() override;
  Point position() override;
  Size size() override;
  void set_always_on_top(bool on_top) override;
  // A tab has no window-manager state of its own: both are kept in the record.
  void set_opacity(std::uint8_t alpha) override;
  void hide_from_taskbar() override;
  void on_closing(std::function<void()> handler) override;
  void on_hidden(std::function<void()> handler) override;

  // {"name", "title", "url", "open", "x", "y", "width", "height", "alwaysOnTop", "opacity"}
  nlohmann::json record();

 private:
  EventTasks& m_events;
  std::mutex m_mutex;
  WindowSettings m_settings;
  Point m_position;
  Size m_size;
  bool m_open = true;
  std::uint8_t m_opacity = 255;
  std::vector<std::function<void()>> m_closing_handlers;
};

}  // namespace lumeno::shell::browser
