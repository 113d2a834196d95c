#include "core/widget_service.h"

#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "core/atomic_file.h"
#include "core/data_folder.h"
#include "core/log.h"

namespace lumeno {
namespace {

// Widgets without a stored position keep this gap to the work area's right
// and top edges.
constexpr int kEdgeGap = 40;

constexpr double kMinimumAlpha = 0.2;
constexpr double kMaximumAlpha = 1.0;

}  // namespace

const std::array<WidgetSpec, 3>& widget_specs() {
  static const std::array<WidgetSpec, 3> kBlueprints{{
      {"todo", "待办", "/#/widget/todo", 300, 420, 260, 300, 480, 700, true},
      {"pomodoro", "番茄钟", "/#/widget/pomodoro", 240, 400, 240, 340, 240, 560, true},
      {"memo", "闪念", "/#/widget/memo", 300, 400, 260, 300, 480, 700, true},
  }};
  return kBlueprints;
}

namespace {

// The widgets' own kinds: the state file always has a place for them.
std::span<const std::string_view> reserved_kinds() {
  static const std::array<std::string_view, 3> kKinds = [] {
    std::array<std::string_view, 3> kinds;
    for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = widget_specs()[i].Kind;
    return kinds;
  }();
  return kKinds;
}

// Kinds as a log line shows them: quoted, each cut to a few characters and
// at most a handful of them, so that a file full of long texts still gives
// one short line.
std::string kinds_for_log(const std::vector<std::string>& kinds) {
  constexpr std::size_t kShownKinds = 8;
  constexpr std::size_t kShownBytes = 40;
  std::string text;
  for (std::size_t i = 0; i < kinds.size() && i < kShownKinds; ++i) {
    std::string shown = kinds[i];
    if (shown.size() > kShownBytes) {
      // Cut before a UTF-8 continuation byte, never inside a character.
      std::size_t cut = kShownBytes;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xc0) == 0x80) --cut;
      shown = shown.substr(0, cut) + "…";
    }
    if (!text.empty()) text += ", ";
    text += nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  if (kinds.size() > kShownKinds) text += " 等";
  return text;
}

}  // namespace

const WidgetSpec* find_widget_spec(std::string_view kind) {
  for (const auto& blueprint : widget_specs()) {
    if (blueprint.Kind == kind) return &blueprint;
  }
  return nullptr;
}

void to_json(nlohmann::json& out, const WidgetState& state) {
  out =
      nlohmann::json{{"kind", state.Kind},     {"title", state.Title},   {"open", state.Open},
                     {"x", state.X},           {"y", state.Y},           {"width", state.Width},
                     {"height", state.Height}, {"resize", state.Resize}, {"pinned", state.Pinned}};
}

std::uint8_t alpha_byte(double alpha) {
  if (!(alpha > 0)) return 0;
  double scaled = std::trunc(alpha * 255);
  if (scaled > 255) return 255;
  return static_cast<std::uint8_t>(scaled);
}

WidgetService::WidgetService(Platform& platform, std::filesystem::path state_file)
    : m_platform(platform), m_state_file(std::move(state_file)) {}

void WidgetService::set_app(WindowShell& shell) {
  app.store(&shell);
}

void WidgetService::loadStates() {
  // Writes of an earlier run that were cut short leave their temporary files.
  if (int removed = remove_stale_temporary_files(m_state_file); removed > 0) {
    log_line("widget", "已清理 " + std::to_string(removed) + " 个未完成写入的临时文件");
  }
  BoundedWidgetStates loaded =
      bound_widget_states(read_widget_state_members(m_state_file), reserved_kinds());
  // Left out, not deleted: the file keeps them until the next change rewrites it.
  if (!loaded.invalid.empty()) {
    log_line("widget",
             "窗口状态文件中 " + std::to_string(loaded.invalid.size()) +
                 " 条记录的类型无效（空、超过 " + std::to_string(kMaxWidgetKindLength) +
                 " 个字符、含控制字符或非 UTF-8），未载入: " + kinds_for_log(loaded.invalid));
  }
  if (!loaded.no_room.empty()) {
    log_line("widget", "窗口状态文件超过 " + std::to_string(kMaxWidgetRecords) + " 条记录，" +
                           std::to_string(loaded.no_room.size()) +
                           " 条未载入: " + kinds_for_log(loaded.no_room));
  }
  std::lock_guard lock(mu);
  m_states = std::move(loaded.kept);
}

WidgetStates WidgetService::states() const {
  std::lock_guard lock(mu);
  return m_states;
}

void WidgetService::saveStates() {
  // The folder is made each time, so that one removed while the program runs
  // comes back with the next change. A failed write keeps the change in
  // memory for this run; the file on disk still holds the last complete
  // state, because writes replace it atomically.
  (void)ensure_folder(m_state_file.parent_path());
  if (auto saved = save_widget_states(m_state_file, m_states); !saved) {
    log_line("widget", "保存窗口状态失败: " + saved.error().message);
  }
}

const persistedWidgetState* WidgetService::record_of(const std::string& kind) const {
  auto found = m_states.find(kind);
  if (found == m_states.end() || !found->second) return nullptr;
  return &*found->second;
}

Result<persistedWidgetState*> WidgetService::record_for_change(const std::string& kind) {
  auto found = m_states.find(kind);
  if (found == m_states.end()) {
    if (auto valid = check_widget_kind(kind); !valid) return valid.error();
    // A kind beyond the bound is refused rather than another evicted: every
    // stored record is a place or a setting someone chose, and dropping one
    // to make room would lose it without a word to the page that made it.
    if (!widget_states_have_room(m_states, kind, reserved_kinds()))
      return Error{kTooManyWidgetKinds};
    found = m_states.emplace(kind, std::nullopt).first;
  }
  if (!found->second) found->second.emplace();
  return &*found->second;
}

Point WidgetService::topRightPosition(int width, int /*height*/) {
  if (auto area = m_platform.primary_work_area()) {
    int area_width = area->right - area->left;
    int area_height = area->bottom - area->top;
    if (area_width > 0 && area_height > 0) {
      return {area->left + area_width - width - kEdgeGap, area->top + kEdgeGap};
    }
  }
  return {m_platform.primary_screen_width() - width - kEdgeGap, kEdgeGap};
}

bool WidgetService::isAlive(const std::shared_ptr<Window>& window) {
  if (!window) return false;
  try {
    return window->is_visible();
  } catch (...) {
    return false;
  }
}

Result<void> WidgetService::OpenWidget(const CallContext&, const std::string& kind) {
  const WidgetSpec* blueprint = find_widget_spec(kind);
  if (!blueprint) return Error{kUnknownWidgetKind};
  WindowShell* shell = app.load();
  if (!shell) return Error{"widget windows are not available yet"};

  std::lock_guard lock(mu);
  if (auto found = windows.find(kind); found != windows.end()) {
    if (isAlive(found->second)) {
      found->second->show();
      found->second->focus();
      return {};
    }
    log_line("widget", kind + " 的窗口已失效，清理引用后重建");
    windows.erase(found);
  }

  const persistedWidgetState* record = record_of(kind);
  Size size{blueprint->Width, blueprint->Height};
  bool pinned = true;
  Point position;
  if (record) {
    if (record->Width > 0 && record->Height > 0) size = {record->Width, record->Height};
    position =
        record->HasPos ? Point{record->X, record->Y} : topRightPosition(size.width, size.height);
    pinned = record->Pinned;
  } else {
    position = topRightPosition(size.width, size.height);
  }

  WindowSettings settings;
  settings.name = "widget-" + kind;
  settings.title = blueprint->Title;
  settings.url = blueprint->URL;
  settings.size = size;
  settings.position = position;
  settings.min_size = Size{blueprint->MinW, blueprint->MinH};
  settings.max_size = Size{blueprint->MaxW, blueprint->MaxH};
  settings.frameless = true;
  settings.resizable = true;
  settings.always_on_top = pinned;
  settings.context_menu = false;
  settings.hide_from_taskbar = true;

  std::shared_ptr<Window> window = shell->create_window(settings);
  if (!window) return Error{"cannot create the " + kind + " widget window"};
  window->set_min_size({blueprint->MinW, blueprint->MinH});
  window->set_max_size({blueprint->MaxW, blueprint->MaxH});

  // The handlers hold the window weakly: the window owns them, and a strong
  // reference would keep it alive forever.
  std::weak_ptr<Window> weak = window;
  auto closed = [this, kind, weak] {
    if (auto closing = weak.lock()) onWidgetClosed(kind, closing);
  };
  window->on_closing(closed);
  window->on_hidden(closed);

  window->hide_from_taskbar();
  if (record && record->Alpha > 0) window->set_opacity(alpha_byte(record->Alpha));
  windows[kind] = window;

  auto& stored = m_states[kind];
  if (!stored) {
    stored.emplace();
    stored->Width = size.width;
    stored->Height = size.height;
  }
  stored->Open = true;
  stored->X = position.x;
  stored->Y = position.y;
  stored->Width = size.width;
  stored->Height = size.height;
  stored->Pinned = pinned;
  stored->HasPos = true;
  saveStates();
  return {};
}

void WidgetService::CloseWidget(const CallContext&, const std::string& kind) {
  std::lock_guard lock(mu);
  if (auto found = windows.find(kind); found != windows.end() && found->second)
    found->second->close();
}

Result<void> WidgetService::ToggleWidget(const CallContext& context, const std::string& kind) {
  bool open;
  {
    std::lock_guard lock(mu);
    open = windows.count(kind) > 0;
  }
  if (open) {
    CloseWidget(context, kind);
    return {};
  }
  return OpenWidget(context, kind);
}

std::vector<WidgetState> WidgetService::ListWidgets(const CallContext&) {
  std::lock_guard lock(mu);
  std::vector<WidgetState> list;
  for (const auto& blueprint : widget_specs()) {
    WidgetState state;
    state.Kind = blueprint.Kind;
    state.Title = blueprint.Title;
    state.Width = blueprint.Width;
    state.Height = blueprint.Height;
    state.Resize = blueprint.Resizable;
    // A window asked to close stops being visible at once, while its closing
    // notification (which drops it from `windows`) arrives later on an event
    // thread; counting it as open in between would make a toggle right after
    // a close look as if it had not happened.
    if (auto found = windows.find(blueprint.Kind);
        found != windows.end() && isAlive(found->second)) {
      state.Open = true;
      Point position = found->second->position();
      if (position.x != 0 || position.y != 0) {
        state.X = position.x;
        state.Y = position.y;
      }
      Size size = found->second->size();
      if (size.width > 0 && size.height > 0) {
        state.Width = size.width;
        state.Height = size.height;
      }
    }
    if (const persistedWidgetState* record = record_of(blueprint.Kind)) {
      if (!state.Open) {
        state.X = record->X;
        state.Y = record->Y;
        state.Width = record->Width;
        state.Height = record->Height;
      }
      state.Pinned = record->Pinned;
    }
    list.push_back(std::move(state));
  }
  return list;
}

Result<void> WidgetService::SetWidgetPinned(const CallContext&, const std::string& kind,
                                            bool pinned) {
  std::shared_ptr<Window> window;
  {
    std::lock_guard lock(mu);
    auto record = record_for_change(kind);
    if (!record) return record.error();
    record.value()->Pinned = pinned;
    saveStates();
    if (auto found = windows.find(kind); found != windows.end()) window = found->second;
  }
  if (window) window->set_always_on_top(pinned);
  return {};
}

Result<void> WidgetService::SetWidgetAlpha(const CallContext&, const std::string& kind,
                                           double alpha) {
  // Written so that a NaN also ends up at the minimum.
  if (!(alpha >= kMinimumAlpha)) alpha = kMinimumAlpha;
  if (alpha > kMaximumAlpha) alpha = kMaximumAlpha;
  std::shared_ptr<Window> window;
  {
    std::lock_guard lock(mu);
    auto record = record_for_change(kind);
    if (!record) return record.error();
    record.value()->Alpha = alpha;
    saveStates();
    if (auto found = windows.find(kind); found != windows.end()) window = found->second;
  }
  if (window) window->set_opacity(alpha_byte(alpha));
  return {};
}

double WidgetService::GetWidgetAlpha(const CallContext&, const std::string& kind) {
  std::lock_guard lock(mu);
  const persistedWidgetState* record = record_of(kind);
  if (record && record->Alpha > 0) return record->Alpha;
  return 1;
}

void WidgetService::onWidgetClosed(const std::string& kind, const std::shared_ptr<Window>& window) {
  std::lock_guard lock(mu);
  // Only the window recorded for the kind speaks for it. A second
  // notification of the same window (hidden, then closing) or a late one from
  // a window that was already replaced must not record a stale place or
  // drop the widget's current window.
  auto found = windows.find(kind);
  if (found == windows.end() || found->second != window) return;

  Point position = window->position();
  Size size = window->size();
  persistedWidgetState next;
  if (const persistedWidgetState* old = record_of(kind)) {
    next.Pinned = old->Pinned;
    next.Alpha = old->Alpha;
  }
  next.X = position.x;
  next.Y = position.y;
  next.Width = size.width;
  next.Height = size.height;
  next.HasPos = true;
  next.Open = false;
  m_states[kind] = next;
  saveStates();
  windows.erase(found);
  log_line("widget", kind + " 已关闭/隐藏，位置 " + std::to_string(position.x) + "," +
                         std::to_string(position.y) + " 已记住");
}

void WidgetService::NotifyDataChanged(const CallContext&, const std::string& source) {
  WindowShell* shell = app.load();
  if (!shell) return;
  log_line("widget", source + " 触发数据变更，广播 " + kTodoChangedEvent);
  shell->emit_event(kTodoChangedEvent, nullptr);
}

void WidgetService::SetAuthToken(const CallContext&, const std::string& token) {
  std::size_t length;
  {
    std::unique_lock lock(m_token_mutex);
    m_token = token;
    length = m_token.size();
  }
  // Only the length: the token itself never reaches the log.
  log_line("widget", "SetAuthToken: len=" + std::to_string(length));
}

std::string WidgetService::GetAuthToken(const CallContext&) {
  std::unique_lock lock(m_token_mutex);
  log_line("widget", "GetAuthToken: len=" + std::to_string(m_token.size()));
  return m_token;
}

}  // namespace lumeno
