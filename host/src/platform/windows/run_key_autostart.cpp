/*
 * Stores and reads the start-at-login setting in the current user's Run key, built only on
 * Windows. write(true) takes this process's module path, wraps it in double quotes and stores it
 * as a REG_SZ value; write(false) deletes the value. Failures become Errors carrying the system's
 * message text converted to UTF-8. Each registry handle lives in a Key object, so every return
 * path closes it.
 */
#ifdef _WIN32

#include "platform/windows/run_key_autostart.h"

#include <windows.h>

#include <string>
#include <vector>

namespace lumeno {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"LumenoPlanner";

// Closes the key when it goes out of scope.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (m_key) RegCloseKey(m_key);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &m_key; }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  // Two calls: the first, with no buffer, answers the UTF-8 byte count, and the second fills a
  // string of exactly that size.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// The system's message text for an error code, as the pages show it.
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When the system has no text for the code, the message becomes "error " followed by the code's
  // number.
  std::wstring text = length ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
  if (buffer) LocalFree(buffer);
  // A trailing line break or spaces at the end of the system text are trimmed so the message fits
  // inside a longer sentence.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  return utf8(text);
}

Result<std::wstring> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return Error{system_message(GetLastError())};
    // A length equal to the buffer size means the path was cut short, so only a shorter result is
    // taken as whole.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(buffer.size() * 2);  // truncated: try again with more room
  }
}

}  // namespace

bool RunKeyAutostart::is_enabled() {
  Key key;
  // A missing Run key means off.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  LONG status = RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, nullptr);
  return status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
}

Result<void> RunKeyAutostart::write(bool on) {
  Key key;
  // RegCreateKeyExW opens the key, creating it when missing, on both the on and the off path.
  LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                key.out(), nullptr);
  if (status != ERROR_SUCCESS) return Error{system_message(static_cast<DWORD>(status))};
  if (on) {
    auto path = executable_path();
    if (!path) return Error{path.error()};
    const std::wstring data = L"\"" + path.value() + L"\"";
    // The byte count includes the terminating NUL of the wide string.
    status = RegSetValueExW(key.get(), kValueName, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return Error{system_message(static_cast<DWORD>(status))};
    return {};
  }
  status = RegDeleteValueW(key.get(), kValueName);
  // Switching off what is already off succeeds.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return Error{system_message(static_cast<DWORD>(status))};
  }
  return {};
}

}  // namespace lumeno

#endif  // _WIN32
