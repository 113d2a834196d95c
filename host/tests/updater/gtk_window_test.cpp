// The native update window on a private Xvfb display.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "updater/gtk/update_window_gtk.h"

extern char** environ;

// GTK and its helpers keep process-wide caches that the leak checker would
// report at exit. The name is the one the leak checker looks for.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() {
  // One "leak:" pattern per line. Each names a library whose reported leaks are suppressed.
  return "leak:libgtk-3\nleak:libgdk-3\nleak:libfontconfig\nleak:libglib-2.0\nleak:libgobject-2.0\n"
         "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libatk\nleak:libgio-2.0\n";
}

namespace lumeno::updater {
namespace {

// An Xvfb server on a display number it picks itself; stopped by its pid.
class PrivateDisplay {
 public:
  // Xvfb's -displayfd option makes it pick a free display and write the number, ending in a
  // newline, to descriptor 3. A pipe carries that number back here.
  PrivateDisplay() {
    int fds[2];
    // Both pipe ends are close-on-exec, so only the descriptor duplicated onto 3 reaches Xvfb.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Moves the write end to descriptor 10 or above, clear of descriptor 3 that the dup2 action
    // targets.
    int write_end = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end, 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb",       "-displayfd", "3",   "-screen", "0",
                          "800x600x24", "-nolisten",  "tcp", nullptr};
    // On spawn failure m_pid stays 0, which skips the read loop and leaves the name empty.
    if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(write_end);
    std::string number;
    pollfd entry{fds[0], POLLIN, 0};
    // Reads one byte at a time until newline, end of file or 10 seconds without data. An empty
    // result makes the test skip.
    while (m_pid > 0 && ::poll(&entry, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) m_name = ":" + number;
  }
  ~PrivateDisplay() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  const std::string& name() const { return m_name; }

 private:
  pid_t m_pid = 0;
  std::string m_name;
};

// Fifty rounds of draining pending main-loop events and sleeping 2 ms, about 100 ms in all, so
// that round trips to the X server settle.
void pump() {
  for (int i = 0; i < 50; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

// Scans every toplevel window; if several carry the title, the last one in the list is returned.
// The returned window is not referenced, only borrowed.
GtkWindow* find_update_window() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
    if (title && std::string(title) == "Software Update") found = GTK_WINDOW(item->data);
  }
  g_list_free(windows);
  return found;
}

// Depth-first walk that collects visible buttons in child order, so the labels come out in layout
// order.
void collect_buttons(GtkWidget* widget, std::vector<GtkButton*>& buttons) {
  if (GTK_IS_BUTTON(widget) && gtk_widget_get_visible(widget))
    buttons.push_back(GTK_BUTTON(widget));
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child; child = child->next)
      collect_buttons(GTK_WIDGET(child->data), buttons);
    g_list_free(children);
  }
}

std::vector<std::string> button_labels(GtkWindow* window) {
  std::vector<GtkButton*> buttons;
  collect_buttons(GTK_WIDGET(window), buttons);
  std::vector<std::string> labels;
  for (auto* button : buttons) labels.emplace_back(gtk_button_get_label(button));
  return labels;
}

// Returns null when no visible button has that label.
GtkButton* button_labelled(GtkWindow* window, const std::string& label) {
  std::vector<GtkButton*> buttons;
  collect_buttons(GTK_WIDGET(window), buttons);
  for (auto* button : buttons)
    if (label == gtk_button_get_label(button)) return button;
  return nullptr;
}

TEST(GtkUpdateWindow, ShowsTheStateAndReportsChoices) {
  PrivateDisplay display;
  // Without Xvfb, the display name stays empty and the test is skipped rather than failed.
  if (display.name().empty()) GTEST_SKIP() << "Xvfb is not available";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  // gtk_init_check returns false instead of aborting when the display cannot be opened.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  auto window = make_gtk_update_window();
  std::vector<UpdateChoice> choices;
  // The handler records every choice, including one produced by closing the window.
  window->set_choice_handler([&](UpdateChoice choice) { choices.push_back(choice); });

  UpdateView ready{UpdateState::Ready,
                   "1.0.5",
                   "新版本 1.0.5 已就绪，重新启动即可完成更新",
                   10,
                   10,
                   {UpdateChoice::Restart, UpdateChoice::SkipVersion, UpdateChoice::RemindLater}};
  window->present(ready);
  pump();
  GtkWindow* shown = find_update_window();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shown)));
  int width = 0, height = 0;
  // The window keeps a fixed default size of 348 by 161 and cannot be resized.
  gtk_window_get_default_size(shown, &width, &height);
  EXPECT_EQ(width, 348);
  EXPECT_EQ(height, 161);
  EXPECT_FALSE(gtk_window_get_resizable(shown));
  // One button per choice in the view, labelled in the order the choices are listed.
  EXPECT_EQ(button_labels(shown), (std::vector<std::string>{"重新启动", "跳过此版本", "稍后提醒"}));

  gtk_button_clicked(button_labelled(shown, "重新启动"));
  EXPECT_EQ(choices, std::vector<UpdateChoice>{UpdateChoice::Restart});

  UpdateView downloading{UpdateState::Downloading,
                         "1.0.5",
                         "正在下载新版本 1.0.5…",
                         512,
                         1024,
                         {UpdateChoice::Cancel, UpdateChoice::RemindLater}};
  // refresh replaces the buttons of the visible window with those of the new view.
  window->refresh(downloading);
  pump();
  EXPECT_EQ(button_labels(shown), (std::vector<std::string>{"取消", "稍后提醒"}));

  // Closing the window hides it and counts as "remind later".
  gtk_window_close(shown);
  pump();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shown)));
  EXPECT_EQ(choices.back(), UpdateChoice::RemindLater);

  // A refresh does not bring a hidden window back; present does.
  window->refresh(ready);
  pump();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shown)));
  window->present(ready);
  pump();
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shown)));
  window->hide();
  pump();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shown)));
}

}  // namespace
}  // namespace lumeno::updater
