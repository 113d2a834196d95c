// WidgetService: the bound service that owns the three desktop widget windows
// ("todo", "pomodoro", "memo"). It opens, closes and toggles them, reports
// their state, keeps their pin and opacity settings, remembers their places
// in the widget state file, relays the session token from the main window to
// the widgets and broadcasts "todo:changed".
//
// Threading: every member may be called from any thread. One lock (`mu`)
// guards the window map, the stored records and each save of the state file;
// the token relay has its own reader-writer lock; neither is held while the
// other is taken.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "core/bridge.h"
#include "core/platform.h"
#include "core/widget_store.h"
#include "core/window_shell.h"

namespace lumeno {

// The fixed template of one widget kind. This record and WidgetState keep the
// field names of the widget service's documented form.
struct WidgetSpec {
  // NOLINTBEGIN(readability-identifier-naming)
  std::string Kind;
  std::string Title;
  std::string URL;
  int Width = 0, Height = 0;  // default size
  int MinW = 0, MinH = 0;
  int MaxW = 0, MaxH = 0;
  bool Resizable = true;
  // NOLINTEND(readability-identifier-naming)
};

// The three kinds, in their fixed order: "todo", "pomodoro", "memo".
const std::array<WidgetSpec, 3>& widget_specs();
// The template of `kind`, or nullptr for an unknown kind.
const WidgetSpec* find_widget_spec(std::string_view kind);

// One widget's state as ListWidgets reports it.
struct WidgetState {
  static constexpr const char* kBoundTypeName = "WidgetState";

  // NOLINTBEGIN(readability-identifier-naming)
  std::string Kind;
  std::string Title;
  bool Open = false;
  int X = 0, Y = 0;
  int Width = 0, Height = 0;
  bool Resize = false;
  bool Pinned = false;
  // NOLINTEND(readability-identifier-naming)

  bool operator==(const WidgetState&) const = default;
};
void to_json(nlohmann::json& out, const WidgetState& state);

// The event NotifyDataChanged sends to every window, with null data.
inline constexpr const char* kTodoChangedEvent = "todo:changed";
// The error of OpenWidget and ToggleWidget for a kind outside the table.
inline constexpr const char* kUnknownWidgetKind = "unknown widget kind";
// The error of SetWidgetPinned and SetWidgetAlpha for a new kind when the
// state file holds as many records as it may (kMaxWidgetRecords, three of
// them kept for the widgets' own kinds).
inline constexpr const char* kTooManyWidgetKinds = "too many widget kinds";

// The opacity byte for an opacity: alpha x 255 truncated, at most 255.
std::uint8_t alpha_byte(double alpha);

// The steps and fields marked "named as documented" keep the names of the
// widget service's documented form, so the code reads against it.
class WidgetService {
 public:
  // `platform` must outlive the service, and so must every widget window it
  // opens (their notifications call back into it): the program keeps the one
  // service for its whole run. `state_file` is the widget state file
  // (widgetStoreFile() in the program, a temporary file in tests).
  WidgetService(Platform& platform, std::filesystem::path state_file);
  WidgetService(const WidgetService&) = delete;
  WidgetService& operator=(const WidgetService&) = delete;

  // The application reference: set once at start-up, before any call, and
  // never replaced. `shell` must outlive the service.
  void set_app(WindowShell& shell);
  // Replaces the stored records with the state file's content (an empty set
  // when the file is missing or invalid), bounded as bound_widget_states
  // does with the widgets' own kinds reserved; what it leaves out is logged.
  // Once, at start-up.
  // NOLINTNEXTLINE(readability-identifier-naming): named as documented
  void loadStates();

  // Bound operations. The pages call them by these names (the call ids are
  // hashes of them), so they are spelt as the pages spell them.
  // NOLINTBEGIN(readability-identifier-naming)
  Result<void> OpenWidget(const CallContext& context, const std::string& kind);
  void CloseWidget(const CallContext& context, const std::string& kind);
  Result<void> ToggleWidget(const CallContext& context, const std::string& kind);
  std::vector<WidgetState> ListWidgets(const CallContext& context);
  // Both store a record under any kind text that check_widget_kind accepts
  // and for which there is room; otherwise they answer an error and change
  // nothing.
  Result<void> SetWidgetPinned(const CallContext& context, const std::string& kind, bool pinned);
  Result<void> SetWidgetAlpha(const CallContext& context, const std::string& kind, double alpha);
  double GetWidgetAlpha(const CallContext& context, const std::string& kind);
  void SetAuthToken(const CallContext& context, const std::string& token);
  std::string GetAuthToken(const CallContext& context);
  void NotifyDataChanged(const CallContext& context, const std::string& source);
  // NOLINTEND(readability-identifier-naming)

  // Where a widget of this size opens when it has no stored position: its
  // right edge 40 px inside the primary work area's right edge, its top 40 px
  // below the work area's top.
  // NOLINTNEXTLINE(readability-identifier-naming): named as documented
  Point topRightPosition(int width, int height);

  // A copy of the stored records (for the tray and for tests).
  WidgetStates states() const;

 private:
  // NOLINTNEXTLINE(readability-identifier-naming): named as documented
  static bool isAlive(const std::shared_ptr<Window>& window);
  // NOLINTNEXTLINE(readability-identifier-naming): named as documented
  void onWidgetClosed(const std::string& kind, const std::shared_ptr<Window>& window);
  // Callers hold `mu`.
  // NOLINTNEXTLINE(readability-identifier-naming): named as documented
  void saveStates();
  const persistedWidgetState* record_of(const std::string& kind) const;
  // The kind's record, made when there is none; an error for a kind the
  // state file may not hold.
  Result<persistedWidgetState*> record_for_change(const std::string& kind);

  Platform& m_platform;
  const std::filesystem::path m_state_file;

  // `mu` guards `windows` and `states` and serialises saves of the state file.
  // NOLINTBEGIN(readability-identifier-naming): named as documented
  mutable std::mutex mu;
  std::map<std::string, std::shared_ptr<Window>> windows;
  WidgetStates m_states;
  // Set once before any call; read without `mu` by NotifyDataChanged.
  std::atomic<WindowShell*> app{nullptr};
  // NOLINTEND(readability-identifier-naming)

  // The session-token relay: in memory only, never written to disk or to the log.
  std::shared_mutex m_token_mutex;
  std::string m_token;
};

}  // namespace lumeno
