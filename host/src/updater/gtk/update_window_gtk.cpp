/*
 * Shows the update window with GTK. present, refresh and hide may be called from any thread: each
 * posts a Call to the default main context, which runs it at once if the caller already owns that
 * context. There, run_call builds the window on first present and applies the view, or refreshes
 * or hides it. A shared WindowState holds the widgets, the last view applied and the choice
 * handler, and button clicks and closing the window pass a choice to that handler. Closing only
 * hides the window and reports RemindLater, so the next present reuses it.
 */
#include "updater/gtk/update_window_gtk.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <mutex>

namespace lumeno::updater {
namespace {

constexpr int kWidth = 348;
constexpr int kHeight = 161;

// Install reads as retry after an error; Cancel reads as close when nothing is in progress
// (UpToDate, Error, Idle). The final return covers values outside the enum.
const char* choice_label(UpdateChoice choice, UpdateState state) {
  switch (choice) {
    case UpdateChoice::Install:
      return state == UpdateState::Error ? "重试" : "安装";
    case UpdateChoice::Cancel:
      return state == UpdateState::UpToDate || state == UpdateState::Error ||
                     state == UpdateState::Idle
                 ? "关闭"
                 : "取消";
    case UpdateChoice::SkipVersion:
      return "跳过此版本";
    case UpdateChoice::RemindLater:
      return "稍后提醒";
    case UpdateChoice::Restart:
      return "重新启动";
  }
  return "";
}

// Binary megabytes with one decimal: 1572864 bytes gives "1.5 MB".
std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Lives as long as the window object or a posted call needs it; its widgets
// are touched only on the UI thread.
struct WindowState {
  // The handler may be set off the UI thread while clicks read it on the UI thread, hence the
  // lock.
  std::mutex handler_mutex;
  std::function<void(UpdateChoice)> handler;
  GtkWidget* window = nullptr;
  GtkWidget* message = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* buttons = nullptr;
  UpdateView shown;

  // The handler is copied under the lock and called without it, so it may replace the handler
  // itself without deadlock.
  void choose(UpdateChoice choice) {
    std::function<void(UpdateChoice)> call;
    {
      std::lock_guard lock(handler_mutex);
      call = handler;
    }
    if (call) call(choice);
  }
};

// Each button's data holds the state, so the state outlives every button; free_button_data deletes
// it when the button is destroyed.
struct ButtonData {
  std::shared_ptr<WindowState> state;
  UpdateChoice choice;
};

void on_button_clicked(GtkButton*, gpointer data) {
  auto* button = static_cast<ButtonData*>(data);
  button->state->choose(button->choice);
}

void free_button_data(gpointer data, GClosure*) {
  delete static_cast<ButtonData*>(data);
}

// TRUE stops the default handler, so the window is hidden instead of destroyed and reused later.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  gtk_widget_hide(widget);
  static_cast<WindowState*>(data)->choose(UpdateChoice::RemindLater);
  return TRUE;  // kept for the next time
}

// Builds the widgets once; later calls return at once. The pointers are stored only after the
// whole tree exists.
void ensure_window(const std::shared_ptr<WindowState>& state) {
  if (state->window) return;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Software Update");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_widget_set_size_request(window, kWidth, kHeight);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  // The window lives until the process ends; the state outlives it.
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), state.get());

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  GtkWidget* message = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_xalign(GTK_LABEL(message), 0.0f);
  gtk_widget_set_vexpand(message, TRUE);
  GtkWidget* progress = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progress), TRUE);
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 6);
  gtk_box_pack_start(GTK_BOX(box), message, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), progress, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // Only the box is shown, so the window itself stays hidden until gtk_window_present.
  gtk_widget_show_all(box);

  state->window = window;
  state->message = message;
  state->progress = progress;
  state->buttons = buttons;
}

void apply_view(const std::shared_ptr<WindowState>& state, const UpdateView& view) {
  gtk_label_set_text(GTK_LABEL(state->message), view.message.c_str());
  bool busy = view.state == UpdateState::Downloading || view.state == UpdateState::Verifying ||
              view.state == UpdateState::Installing || view.state == UpdateState::Checking;
  gtk_widget_set_visible(state->progress, busy);
  // With a known total the fraction is clamped: 3 MB done of 2 MB gives 1.0. With no total the bar
  // pulses and shows only the bytes so far.
  if (view.state == UpdateState::Downloading && view.total > 0) {
    double fraction =
        static_cast<double>(std::min(view.done, view.total)) / static_cast<double>(view.total);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(state->progress), fraction);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(state->progress),
                              (megabytes(view.done) + " / " + megabytes(view.total)).c_str());
  } else if (view.state == UpdateState::Downloading) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(state->progress));
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(state->progress), megabytes(view.done).c_str());
  } else {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(state->progress));
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(state->progress), nullptr);
  }
  // Buttons are rebuilt only when the choices or the state change, since labels depend on the
  // state; progress refreshes reuse them. Destroying the old buttons frees their ButtonData.
  if (view.choices != state->shown.choices || view.state != state->shown.state) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(state->buttons));
    for (GList* child = children; child; child = child->next)
      gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    for (UpdateChoice choice : view.choices) {
      GtkWidget* button = gtk_button_new_with_label(choice_label(choice, view.state));
      g_signal_connect_data(button, "clicked", G_CALLBACK(on_button_clicked),
                            new ButtonData{state, choice}, free_button_data, GConnectFlags(0));
      gtk_container_add(GTK_CONTAINER(state->buttons), button);
      gtk_widget_show(button);
    }
  }
  // The next comparison runs against this view; the first runs against a default UpdateView.
  state->shown = view;
}

enum class Action { Present, Refresh, Hide };

struct Call {
  std::shared_ptr<WindowState> state;
  Action action;
  UpdateView view;
};

// Refresh touches only a visible window, so progress updates never bring back a hidden one; Hide
// before any present does nothing. G_SOURCE_REMOVE makes each call run once, after which free_call
// deletes it.
gboolean run_call(gpointer data) {
  auto* call = static_cast<Call*>(data);
  auto& state = call->state;
  switch (call->action) {
    case Action::Present:
      ensure_window(state);
      apply_view(state, call->view);
      gtk_window_present(GTK_WINDOW(state->window));
      break;
    case Action::Refresh:
      if (state->window && gtk_widget_get_visible(state->window)) apply_view(state, call->view);
      break;
    case Action::Hide:
      if (state->window) gtk_widget_hide(state->window);
      break;
  }
  return G_SOURCE_REMOVE;
}

void free_call(gpointer data) {
  delete static_cast<Call*>(data);
}

class UpdateWindowGtk final : public UpdateWindow {
 public:
  UpdateWindowGtk() : m_state(std::make_shared<WindowState>()) {}

  void present(const UpdateView& view) override { post(Action::Present, view); }
  void refresh(const UpdateView& view) override { post(Action::Refresh, view); }
  void hide() override { post(Action::Hide, {}); }
  void set_choice_handler(std::function<void(UpdateChoice)> handler) override {
    std::lock_guard lock(m_state->handler_mutex);
    m_state->handler = std::move(handler);
  }

 private:
  // The view is copied into a heap Call that the main context owns until free_call.
  void post(Action action, const UpdateView& view) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_call,
                               new Call{m_state, action, view}, free_call);
  }

  std::shared_ptr<WindowState> m_state;
};

}  // namespace

std::unique_ptr<UpdateWindow> make_gtk_update_window() {
  return std::make_unique<UpdateWindowGtk>();
}

}  // namespace lumeno::updater
