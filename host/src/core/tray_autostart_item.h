// What AppService asks of the tray: after a successful start-at-login switch
// from a page, the tray's checkbox is set again from the system's state.
#pragma once

namespace lumeno {

class TrayAutostartItem {
 public:
  virtual ~TrayAutostartItem() = default;
  // Sets the autostart checkbox to the current start-at-login state. May be
  // called from any thread; must not call back into AppService.
  // Named as documented for the tray service.
  virtual void RefreshAutoItem() = 0;  // NOLINT(readability-identifier-naming)
};

}  // namespace lumeno
