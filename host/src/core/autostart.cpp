#include "core/autostart.h"

#include <system_error>
#include <utility>

#include "core/atomic_file.h"
#include "core/data_folder.h"

namespace lumeno {

Autostart::Autostart(AutostartBackend& backend, std::filesystem::path data_folder)
    : m_backend(backend),
      m_data_folder(std::move(data_folder)),
      m_preference_file(m_data_folder / "autostart-preference.json") {}

bool Autostart::isAutostartEnabled() {
  return m_backend.is_enabled();
}

Result<void> Autostart::setAutostartEnabled(bool on) {
  if (auto written = m_backend.write(on); !written) return written;
  markAutostartPreference(on);
  return {};
}

void Autostart::markAutostartPreference(bool on) {
  if (!ensure_folder(m_data_folder)) return;
  (void)write_file_atomically(m_preference_file,
                              on ? kAutostartPreferenceOn : kAutostartPreferenceOff,
                              std::filesystem::perms(0644));
}

void Autostart::ensureDefaultAutostart() {
  std::error_code error;
  // Only the file's existence matters: the user's choice, or the default
  // applied on an earlier run, stands.
  if (std::filesystem::exists(m_preference_file, error) || error) return;
  if (!ensure_folder(m_data_folder)) return;
  if (!m_backend.is_enabled()) {
    // A failure leaves the preference file missing, so the default is tried
    // again at the next start.
    if (!setAutostartEnabled(true)) return;
  }
  markAutostartPreference(true);
}

}  // namespace lumeno
