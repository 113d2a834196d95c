// The small "Software Update" window, behind an interface so that the
// updater's logic runs (and is tested) without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumeno::updater {

enum class UpdateState {
  Idle,
  Checking,
  Available,
  UpToDate,
  Downloading,
  Verifying,
  Installing,
  Ready,
  Error
};

const char* state_name(UpdateState state);

enum class UpdateChoice { Install, Cancel, SkipVersion, RemindLater, Restart };

// What the window shows.
struct UpdateView {
  UpdateState state = UpdateState::Idle;
  std::string version;                // the release's version, when one is known
  std::string message;                // the status line
  std::uint64_t done = 0;             // downloaded bytes
  std::uint64_t total = 0;            // expected bytes, 0 when not known
  std::vector<UpdateChoice> choices;  // the buttons to offer, in order

  bool operator==(const UpdateView&) const = default;
};

// Implementations must accept every call from any thread and return at once
// (a GUI implementation hands the work to its UI thread).
class UpdateWindow {
 public:
  virtual ~UpdateWindow() = default;
  // Shows the window with this content, bringing it forward when shown already.
  virtual void present(const UpdateView& view) = 0;
  // Changes the content when the window is shown; does not show it.
  virtual void refresh(const UpdateView& view) = 0;
  virtual void hide() = 0;
  // Set once before the first present(). The window calls it on its own
  // thread when the user picks a button; closing the window counts as
  // remind_later.
  virtual void set_choice_handler(std::function<void(UpdateChoice)> handler) = 0;
};

}  // namespace lumeno::updater
