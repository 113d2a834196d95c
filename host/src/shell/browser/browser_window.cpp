/*
 * Keeps a browser-mode window as a record of settings, position, size, open flag and opacity, all
 * behind one mutex so callers on several threads see one consistent state. Size setters only clamp
 * the stored size, show and close flip the open flag, and close hands the closing handlers to the
 * shell's event tasks; record() serialises the whole state.
 */
#include "shell/browser/browser_window.h"

#include <algorithm>

namespace lumeno::shell::browser {

BrowserWindow::BrowserWindow(WindowSettings settings, Size screen, EventTasks& events)
    : m_events(events), m_settings(std::move(settings)), m_size(m_settings.size) {
  // Unplaced windows are centred: an 800x600 window on 1920x1080 lands at (560, 240), and one
  // wider than the screen gets x 0 through max. This is done in the body because m_size is
  // declared after m_position.
  m_position =
      m_settings.position.value_or(Point{std::max(0, (screen.width - m_size.width) / 2),
                                         std::max(0, (screen.height - m_size.height) / 2)});
}

void BrowserWindow::set_min_size(Size size) {
  std::lock_guard lock(m_mutex);
  m_settings.min_size = size;
  // Raises the current size to the new minimum, each axis apart: 300x200 with minimum 400x100
  // becomes 400x200.
  m_size.width = std::max(m_size.width, size.width);
  m_size.height = std::max(m_size.height, size.height);
}

void BrowserWindow::set_max_size(Size size) {
  std::lock_guard lock(m_mutex);
  m_settings.max_size = size;
  m_size.width = std::min(m_size.width, size.width);
  m_size.height = std::min(m_size.height, size.height);
}

void BrowserWindow::show() {
  std::lock_guard lock(m_mutex);
  m_open = true;
}

void BrowserWindow::close() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(m_mutex);
    // A second close does nothing, so handlers are posted once per open; show() reopens, and a
    // later close posts them again.
    if (!m_open) return;
    m_open = false;
    // Copied, not moved, so the handlers stay registered; they are posted only after the lock is
    // released.
    handlers = m_closing_handlers;
  }
  for (auto& handler : handlers) m_events.post(std::move(handler));
}

bool BrowserWindow::is_visible() {
  std::lock_guard lock(m_mutex);
  return m_open;
}

Point BrowserWindow::position() {
  std::lock_guard lock(m_mutex);
  return m_position;
}

Size BrowserWindow::size() {
  std::lock_guard lock(m_mutex);
  return m_size;
}

void BrowserWindow::set_always_on_top(bool on_top) {
  std::lock_guard lock(m_mutex);
  m_settings.always_on_top = on_top;
}

void BrowserWindow::set_opacity(std::uint8_t alpha) {
  std::lock_guard lock(m_mutex);
  m_opacity = alpha;
}

void BrowserWindow::hide_from_taskbar() {
  std::lock_guard lock(m_mutex);
  m_settings.hide_from_taskbar = true;
}

void BrowserWindow::on_closing(std::function<void()> handler) {
  std::lock_guard lock(m_mutex);
  m_closing_handlers.push_back(std::move(handler));
}

// A record is never hidden without being closed.
void BrowserWindow::on_hidden(std::function<void()>) {}

nlohmann::json BrowserWindow::record() {
  std::lock_guard lock(m_mutex);
  // Opacity is scaled from 0–255 to 0–1: 255 gives 1.0, and 128 gives about 0.502.
  return {{"name", m_settings.name},
          {"title", m_settings.title},
          {"url", m_settings.url},
          {"open", m_open},
          {"x", m_position.x},
          {"y", m_position.y},
          {"width", m_size.width},
          {"height", m_size.height},
          {"alwaysOnTop", m_settings.always_on_top},
          {"opacity", m_opacity / 255.0}};
}

}  // namespace lumeno::shell::browser
