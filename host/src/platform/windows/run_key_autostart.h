// The Windows start-at-login backend: the string value "LumenoPlanner" under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, holding the
// running executable's path in double quotes. On exactly when the value
// exists and is a string; its data is not compared with the current path.
// Built only on Windows.
#pragma once

#ifdef _WIN32

#include "core/autostart.h"

namespace lumeno {

class RunKeyAutostart final : public AutostartBackend {
 public:
  bool is_enabled() override;
  Result<void> write(bool on) override;
};

}  // namespace lumeno

#endif  // _WIN32
