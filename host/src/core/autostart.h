// Start at login. A backend holds the platform's switch (an XDG autostart
// entry on Linux); Autostart adds the preference file that records that the
// first-run default has been applied.
//
// No lock: every operation opens, uses and closes what it touches and writes
// files whole, so concurrent switches end with whichever write came last.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace lumeno {

class AutostartBackend {
 public:
  virtual ~AutostartBackend() = default;

  // Whether the platform will start the program at login.
  virtual bool is_enabled() = 0;
  // Switches it on (for the running executable) or off. Switching off what
  // is already off succeeds. The error text is the system's.
  virtual Result<void> write(bool on) = 0;
};

// The preference file's bytes: {"enabled":true} or {"enabled":false}.
inline constexpr const char* kAutostartPreferenceOn = "{\"enabled\":true}";
inline constexpr const char* kAutostartPreferenceOff = "{\"enabled\":false}";

class Autostart {
 public:
  // `backend` must outlive this object. `data_folder` is the local data
  // folder; the preference file is "autostart-preference.json" in it.
  Autostart(AutostartBackend& backend, std::filesystem::path data_folder);

  // The four steps keep the names of their documented form.
  // NOLINTBEGIN(readability-identifier-naming)
  bool isAutostartEnabled();
  // Switches the backend; on success records the choice in the preference
  // file. On failure the preference file is left as it was.
  Result<void> setAutostartEnabled(bool on);
  // Writes the preference file (creating the folder); failures are ignored.
  void markAutostartPreference(bool on);
  // At start-up: the first time (no preference file) switches start at
  // login on and writes the preference file; afterwards does nothing.
  void ensureDefaultAutostart();
  // NOLINTEND(readability-identifier-naming)

  const std::filesystem::path& preference_file() const { return m_preference_file; }

 private:
  AutostartBackend& m_backend;
  std::filesystem::path m_data_folder;
  std::filesystem::path m_preference_file;
};

}  // namespace lumeno
