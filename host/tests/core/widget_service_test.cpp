/*
 * Tests WidgetService, which opens, closes and tracks the three widget windows and keeps per-kind
 * records of position, size, pin and opacity in a JSON state file. start() wires a service the way
 * start-up does, over a FakeShell recording windows and events and a FakePlatform supplying screen
 * geometry. Tests drive it through the calls the front end makes, fire window notifications by
 * hand to play the shell's event thread, and compare states() with the file's bytes or
 * load_widget_states. Later tests cover record bounds, kind validation, failing saves, threads and
 * cleanup of temporary files.
 */
#include "core/widget_service.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/atomic_file.h"
#include "core/fakes.h"
#include "core/widget_store.h"

namespace lumeno {
namespace {

using testing::FakePlatform;
using testing::FakeShell;
using testing::FakeWindow;
using testing::LogCapture;
using testing::TempFolder;

// Concatenates text the given number of times; zero or a negative count yields an empty string.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class WidgetServiceTest : public ::testing::Test {
 protected:
  // The file path is fixed per test but nothing is written; each test starts with no state file
  // unless it writes one.
  WidgetServiceTest() : m_file(m_folder.path() / "widgets.json") {}

  // A service as start-up builds it: application reference, then the state file.
  std::unique_ptr<WidgetService> start() {
    auto service = std::make_unique<WidgetService>(m_platform, m_file);
    service->set_app(m_shell);
    service->loadStates();
    return service;
  }
  std::string file_bytes() {
    auto bytes = read_whole_file(m_file);
    // When the file can't be read, the text <missing> comes back, so comparisons fail with a
    // readable value instead of an exception.
    return bytes ? bytes.value() : "<missing>";
  }
  void write_file(const std::string& bytes) { ASSERT_TRUE(write_file_atomically(m_file, bytes)); }

  TempFolder m_folder;
  std::filesystem::path m_file;
  FakeShell m_shell;
  FakePlatform m_platform;
  CallContext m_context;
};

TEST_F(WidgetServiceTest, FirstOpeningOfTodoOpensPinnedAtTheTopRightOfTheWorkArea) {
  m_platform.work_area = Rect{100, 30, 1700, 1000};
  auto service = start();
  ASSERT_TRUE(service->OpenWidget(m_context, "todo"));

  auto window = m_shell.last_window();
  ASSERT_TRUE(window);
  const WindowSettings& settings = window->settings();
  EXPECT_EQ(settings.name, "widget-todo");
  EXPECT_EQ(settings.title, "待办");
  EXPECT_EQ(settings.url, "/#/widget/todo");
  EXPECT_EQ(settings.size, (Size{300, 420}));
  // Right edge 40 px inside the work area's right edge, top 40 px below its top.
  EXPECT_EQ(settings.position, (Point{1700 - 300 - 40, 30 + 40}));
  EXPECT_TRUE(settings.frameless);
  EXPECT_TRUE(settings.resizable);
  EXPECT_TRUE(settings.always_on_top);
  EXPECT_FALSE(settings.context_menu);
  EXPECT_EQ(window->min_size(), (Size{260, 300}));
  EXPECT_EQ(window->max_size(), (Size{480, 700}));
  EXPECT_TRUE(window->hidden_from_taskbar());
  EXPECT_FALSE(window->opacity());  // no stored opacity: left opaque

  auto record = service->states().at("todo");
  ASSERT_TRUE(record);
  // Record field order is open, x, y, width, height, pinned, hasPos, alpha; x 1360 traces from
  // 1700 - 300 - 40 and y 70 from 30 + 40, and alpha 0 means no opacity stored.
  EXPECT_EQ(*record, (persistedWidgetState{true, 1360, 70, 300, 420, true, true, 0}));
  EXPECT_TRUE(service->ListWidgets(m_context)[0].Pinned);
  // The file uses two-space indentation, members in record order and no trailing newline.
  EXPECT_EQ(file_bytes(),
            "{\n  \"todo\": {\n    \"open\": true,\n    \"x\": 1360,\n    \"y\": 70,\n    "
            "\"width\": 300,\n"
            "    \"height\": 420,\n    \"pinned\": true,\n    \"hasPos\": true,\n    \"alpha\": "
            "0\n  }\n}");
}

TEST_F(WidgetServiceTest, TopRightPositionFallsBackToTheScreenWidth) {
  struct Case {
    std::optional<Rect> area;
    Point expected;
  };
  // The third and fourth Rect values are the right and bottom edges: a screen from 1920 to 3840
  // gives x = 3840 - 240 - 40 = 3560. Without a usable area, x comes from the screen width, 1280 -
  // 240 - 40 = 1000, and y is 40.
  const Case cases[] = {
      {Rect{0, 0, 1920, 1040}, {1920 - 240 - 40, 40}},
      {Rect{1920, 0, 3840, 1080}, {3840 - 240 - 40, 40}},  // primary to the right of another screen
      {std::nullopt, {1280 - 240 - 40, 40}},               // no work area
      {Rect{0, 0, 0, 1040}, {1280 - 240 - 40, 40}},        // empty width
      {Rect{0, 500, 1920, 500}, {1280 - 240 - 40, 40}},    // empty height
  };
  m_platform.screen_width = 1280;
  auto service = start();
  // work_area changes between calls on one service, so the position is read from the platform on
  // each call.
  for (const auto& c : cases) {
    m_platform.work_area = c.area;
    EXPECT_EQ(service->topRightPosition(240, 400), c.expected);
  }
}

// A second opening of a still-visible widget reuses its window: across both calls it gets exactly
// one show and one focus.
TEST_F(WidgetServiceTest, OpeningAVisibleWidgetShowsAndFocusesTheSameWindow) {
  auto service = start();
  ASSERT_TRUE(service->OpenWidget(m_context, "memo"));
  ASSERT_TRUE(service->OpenWidget(m_context, "memo"));
  ASSERT_EQ(m_shell.windows().size(), 1u);
  EXPECT_EQ(m_shell.last_window()->shows(), 1);
  EXPECT_EQ(m_shell.last_window()->focuses(), 1);
}

TEST_F(WidgetServiceTest, AWindowThatIsNoLongerVisibleIsReplaced) {
  auto service = start();
  ASSERT_TRUE(service->OpenWidget(m_context, "memo"));
  auto first = m_shell.last_window();
  // Hidden without a notification, as when the native window went away unannounced.
  first->set_visible(false);
  LogCapture log;
  ASSERT_TRUE(service->OpenWidget(m_context, "memo"));
  ASSERT_EQ(m_shell.windows().size(), 2u);
  EXPECT_EQ(first->close_requests(), 0);  // the old window object is left alone
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[widget] memo 的窗口已失效，清理引用后重建"});

  // A late notification of the replaced window must not drop the new one.
  first->move_to({1, 2}, {260, 300});
  first->fire_closing();
  EXPECT_TRUE(service->ListWidgets(m_context)[2].Open);
  EXPECT_NE(service->states().at("memo")->X, 1);
}

TEST_F(WidgetServiceTest, ToggleClosesAnOpenWidgetAndItsRecordKeepsPinAndOpacity) {
  auto service = start();
  ASSERT_TRUE(service->ToggleWidget(m_context, "memo"));
  auto window = m_shell.last_window();
  // 0.5 becomes the byte 127, as 0.5 × 255 = 127.5 is truncated.
  ASSERT_TRUE(service->SetWidgetAlpha(m_context, "memo", 0.5));
  EXPECT_EQ(window->opacity(), 127);

  LogCapture log;
  ASSERT_TRUE(service->ToggleWidget(m_context, "memo"));
  EXPECT_EQ(window->close_requests(), 1);
  // Moving before the closing notification makes 812,64 and 320x480 the geometry captured at
  // close.
  window->move_to({812, 64}, {320, 480});
  window->fire_closing();
  window->fire_hidden();  // the window hides as it goes; the second notification changes nothing

  // Closed, at the captured position and size, still pinned and with hasPos set, keeping the alpha
  // 0.5 set before.
  EXPECT_EQ(*service->states().at("memo"),
            (persistedWidgetState{false, 812, 64, 320, 480, true, true, 0.5}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[widget] memo 已关闭/隐藏，位置 812,64 已记住"});
  EXPECT_FALSE(service->ListWidgets(m_context)[2].Open);

  ASSERT_TRUE(service->ToggleWidget(m_context, "memo"));
  auto reopened = m_shell.last_window();
  ASSERT_NE(reopened, window);
  // The new window opens at the remembered geometry and gets the stored opacity reapplied.
  EXPECT_EQ(reopened->settings().position, (Point{812, 64}));
  EXPECT_EQ(reopened->settings().size, (Size{320, 480}));
  EXPECT_TRUE(reopened->settings().always_on_top);
  EXPECT_EQ(reopened->opacity(), 127);
  EXPECT_DOUBLE_EQ(service->GetWidgetAlpha(m_context, "memo"), 0.5);
}

TEST_F(WidgetServiceTest, OpacityIsClampedStoredAndApplied) {
  struct Case {
    double given;
    double stored;
    std::uint8_t byte;
  };
  // Values clamp to 0.2 through 1, with negatives and NaN taken as 0.2; the byte is the stored
  // value times 255 truncated, so 0.2 gives 51 and 0.5 gives 127.
  const Case cases[] = {
      {0.05, 0.2, 51},
      {3, 1, 255},
      {0.5, 0.5, 127},
      {1, 1, 255},
      {0.2, 0.2, 51},
      {-1, 0.2, 51},
      {std::numeric_limits<double>::quiet_NaN(), 0.2, 51},
  };
  auto service = start();
  ASSERT_TRUE(service->OpenWidget(m_context, "memo"));
  auto window = m_shell.last_window();
  // The same window gets each new opacity, and the record follows every call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_TRUE(service->SetWidgetAlpha(m_context, "memo", c.given));
    EXPECT_DOUBLE_EQ(service->GetWidgetAlpha(m_context, "memo"), c.stored);
    EXPECT_EQ(window->opacity(), c.byte);
    EXPECT_DOUBLE_EQ(service->states().at("memo")->Alpha, c.stored);
  }
}

TEST_F(WidgetServiceTest, AWidgetAskedToCloseIsListedClosedBeforeItsNotificationArrives) {
  auto service = start();
  ASSERT_TRUE(service->ToggleWidget(m_context, "todo"));
  auto window = m_shell.last_window();
  ASSERT_TRUE(service->ListWidgets(m_context)[0].Open);
  ASSERT_TRUE(service->ToggleWidget(m_context, "todo"));
  EXPECT_EQ(window->close_requests(), 1);
  // Open turns false as soon as close is requested, before fire_closing, and stays false after it.
  EXPECT_FALSE(service->ListWidgets(m_context)[0].Open);
  window->fire_closing();
  EXPECT_FALSE(service->ListWidgets(m_context)[0].Open);
}

TEST_F(WidgetServiceTest, ListWidgetsWithNothingStored) {
  auto service = start();
  const std::vector<WidgetState> expected = {
      {"todo", "待办", false, 0, 0, 300, 420, true, false},
      {"pomodoro", "番茄钟", false, 0, 0, 240, 400, true, false},
      {"memo", "闪念", false, 0, 0, 300, 400, true, false},
  };
  EXPECT_EQ(service->ListWidgets(m_context), expected);
  // A kind with no record reports full opacity, 1.
  EXPECT_DOUBLE_EQ(service->GetWidgetAlpha(m_context, "pomodoro"), 1);
}

TEST_F(WidgetServiceTest, ListWidgetsReportsOpenWindowsAndStoredRecords) {
  auto service = start();
  // Pinning a closed kind leaves a record whose geometry is all zero, and the list reports those
  // zeros rather than the defaults.
  ASSERT_TRUE(service->SetWidgetPinned(m_context, "pomodoro", true));  // a record with no size
  ASSERT_TRUE(service->OpenWidget(m_context, "memo"));
  m_shell.last_window()->move_to({500, 60}, {310, 410});

  auto list = service->ListWidgets(m_context);
  EXPECT_EQ(list[1], (WidgetState{"pomodoro", "番茄钟", false, 0, 0, 0, 0, true, true}));
  EXPECT_EQ(list[2], (WidgetState{"memo", "闪念", true, 500, 60, 310, 410, true, true}));

  // A window at 0,0 or of no size reports the kind's defaults instead.
  m_shell.last_window()->move_to({0, 0}, {0, 0});
  EXPECT_EQ(service->ListWidgets(m_context)[2],
            (WidgetState{"memo", "闪念", true, 0, 0, 300, 400, true, true}));
}

TEST_F(WidgetServiceTest, PinningStoresARecordAndChangesAnOpenWindow) {
  auto service = start();
  ASSERT_TRUE(service->SetWidgetPinned(m_context, "memo", true));
  // The pin-only record: closed, zero geometry, hasPos false and alpha 0.
  EXPECT_EQ(
      file_bytes(),
      "{\n  \"memo\": {\n    \"open\": false,\n    \"x\": 0,\n    \"y\": 0,\n    \"width\": 0,\n"
      "    \"height\": 0,\n    \"pinned\": true,\n    \"hasPos\": false,\n    \"alpha\": 0\n  "
      "}\n}");

  ASSERT_TRUE(service->OpenWidget(m_context, "memo"));
  auto window = m_shell.last_window();
  EXPECT_TRUE(window->settings().always_on_top);
  EXPECT_EQ(window->settings().size,
            (Size{300, 400}));  // a record without a size opens at the default
  // Unpinning an open widget changes its window's on-top state at once.
  ASSERT_TRUE(service->SetWidgetPinned(m_context, "memo", false));
  EXPECT_FALSE(window->on_top());
  EXPECT_FALSE(service->ListWidgets(m_context)[2].Pinned);
}

TEST_F(WidgetServiceTest, UnknownKinds) {
  auto service = start();
  for (const char* kind : {"", "Todo", "calendar"}) {
    SCOPED_TRACE(kind);
    auto opened = service->OpenWidget(m_context, kind);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "unknown widget kind");
    auto toggled = service->ToggleWidget(m_context, kind);
    ASSERT_FALSE(toggled);
    EXPECT_EQ(toggled.error().message, "unknown widget kind");
    service->CloseWidget(m_context, kind);
  }
  EXPECT_TRUE(m_shell.windows().empty());
  EXPECT_TRUE(service->states().empty());

  // Pin and opacity are stored under any text, and the file keeps them.
  ASSERT_TRUE(service->SetWidgetPinned(m_context, "calendar", true));
  ASSERT_TRUE(service->SetWidgetAlpha(m_context, "calendar", 0.6));
  EXPECT_DOUBLE_EQ(service->GetWidgetAlpha(m_context, "calendar"), 0.6);
  EXPECT_EQ(load_widget_states(m_file).count("calendar"), 1u);
  EXPECT_EQ(service->ListWidgets(m_context).size(), 3u);
}

TEST_F(WidgetServiceTest, PinAndOpacityRefuseKindTextsTheFileMayNotHold) {
  struct Case {
    const char* name;
    std::string kind;
    const char* error;
  };
  // Validation runs before anything is stored: empty, more than 64 characters, any control
  // character, or bytes that are not UTF-8; the 200,000-character case gets the same message as
  // 65.
  const Case cases[] = {
      {"empty", "", "invalid widget kind: empty"},
      {"65 characters", std::string(65, 'k'), "invalid widget kind: longer than 64 characters"},
      {"200,000 characters", std::string(200'000, 'k'),
       "invalid widget kind: longer than 64 characters"},
      {"a line feed", "memo\n", "invalid widget kind: control character"},
      {"an escape sequence", "\x1b[31mtodo", "invalid widget kind: control character"},
      {"not UTF-8", "\xff", "invalid widget kind: not UTF-8"},
  };
  auto service = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pinned = service->SetWidgetPinned(m_context, c.kind, true);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error().message, c.error);
    auto alpha = service->SetWidgetAlpha(m_context, c.kind, 0.5);
    ASSERT_FALSE(alpha);
    EXPECT_EQ(alpha.error().message, c.error);
    // A refused kind has no record, so its opacity reads as the default 1.
    EXPECT_DOUBLE_EQ(service->GetWidgetAlpha(m_context, c.kind), 1);
  }
  EXPECT_TRUE(service->states().empty());
  EXPECT_FALSE(std::filesystem::exists(m_file));  // nothing was written
}

TEST_F(WidgetServiceTest, ANewKindBeyondTheBoundIsRefusedAndNothingIsEvicted) {
  auto service = start();
  // Three of the 32 places are held for the widgets' own kinds.
  const std::size_t others = kMaxWidgetRecords - widget_specs().size();
  // With these 29 others stored, the store is full except for the three reserved places.
  for (std::size_t i = 0; i < others; ++i) {
    ASSERT_TRUE(service->SetWidgetPinned(m_context, "page-" + std::to_string(i), true)) << i;
  }
  const std::string before = file_bytes();
  // page-x is new as well, so it is refused like one-more; failed calls leave the file byte for
  // byte unchanged.
  for (const std::string kind : {"one-more", "page-x"}) {
    auto pinned = service->SetWidgetPinned(m_context, kind, true);
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error().message, "too many widget kinds");
    auto alpha = service->SetWidgetAlpha(m_context, kind, 0.5);
    ASSERT_FALSE(alpha);
    EXPECT_EQ(alpha.error().message, "too many widget kinds");
  }
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(service->states().size(), others);

  // Kinds already stored still change, and the widgets keep their places.
  EXPECT_TRUE(service->SetWidgetAlpha(m_context, "page-0", 0.4));
  ASSERT_TRUE(service->OpenWidget(m_context, "todo"));
  EXPECT_TRUE(service->SetWidgetPinned(m_context, "pomodoro", false));
  EXPECT_TRUE(service->SetWidgetAlpha(m_context, "memo", 0.6));
  // Filling the three reserved places brings the total to exactly kMaxWidgetRecords, after which a
  // new kind is still refused.
  EXPECT_EQ(service->states().size(), kMaxWidgetRecords);
  EXPECT_FALSE(service->SetWidgetPinned(m_context, "one-more", true));
  EXPECT_EQ(load_widget_states(m_file), service->states());
}

TEST_F(WidgetServiceTest, AFileBeyondTheBoundsLoadsWhatFitsAndLogsWhatItLeftOut) {
  // Invalid kinds first, then 40 other kinds, the widgets' own kinds last.
  std::string text = "{\"\": {\"pinned\": true}, \"" + std::string(70, 'L') +
                     "\": null, \"bell\\u0007\": {\"alpha\": 0.5}";
  // Each page-i record carries x = i, so page-28's x shows which record was the last one kept.
  for (int i = 0; i < 40; ++i)
    text += ", \"page-" + std::to_string(i) + "\": {\"x\": " + std::to_string(i) + "}";
  text += R"(, "memo": {"alpha": 0.5}, "pomodoro": null, "todo": {"pinned": true}})";
  write_file(text);

  LogCapture log;
  auto service = start();
  WidgetStates states = service->states();
  EXPECT_EQ(states.size(), kMaxWidgetRecords);
  for (const char* kind : {"todo", "pomodoro", "memo"}) EXPECT_EQ(states.count(kind), 1u) << kind;
  for (int i = 0; i < 40; ++i) {
    // Other kinds are taken in file order: page-0 to page-28 fill the 29 free places and the other
    // 11 are dropped, while the widgets' own kinds, placed last in the file, are still kept.
    EXPECT_EQ(states.count("page-" + std::to_string(i)), i < 29 ? 1u : 0u) << i;
  }
  EXPECT_EQ(states.at("page-28")->X, 28);
  EXPECT_DOUBLE_EQ(service->GetWidgetAlpha(m_context, "memo"), 0.5);

  const std::string long_kind_shown = std::string(40, 'L') + "…";
  // One line counts the invalid kinds and lists them all; the other counts the 11 dropped ones and
  // names only the first eight, followed by a marker.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "[widget] 窗口状态文件中 3 条记录的类型无效（空、超过 64 个字符、含控制字符或非 "
                "UTF-8），未载入: \"\", \"" +
                    long_kind_shown + "\", \"bell\\u0007\"",
                "[widget] 窗口状态文件超过 32 条记录，11 条未载入: \"page-29\", \"page-30\", "
                "\"page-31\", \"page-32\", \"page-33\", \"page-34\", \"page-35\", "
                "\"page-36\" 等",
            }));

  // Loading leaves the file alone; the next change rewrites it whole with
  // what was kept.
  EXPECT_EQ(file_bytes(), text);
  ASSERT_TRUE(service->SetWidgetPinned(m_context, "memo", true));
  EXPECT_EQ(load_widget_states(m_file), service->states());
}

TEST_F(WidgetServiceTest, AFileAtTheBoundsLoadsWhollyAndQuietly) {
  // The three widgets and 29 other kinds of 64 characters each (192 bytes).
  std::string text = R"({"todo": {"x": 1}, "pomodoro": null, "memo": {"alpha": 0.3})";
  for (int i = 10; i < 39; ++i)
    text += ", \"" + repeated("闪", 62) + std::to_string(i) + "\": null";
  text += "}";
  write_file(text);
  LogCapture log;
  auto service = start();
  // decode_widget_states parses the same text, so the service must have kept every record
  // unchanged.
  EXPECT_EQ(service->states(), decode_widget_states(text).value());
  EXPECT_EQ(service->states().size(), kMaxWidgetRecords);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(WidgetServiceTest, AWindowThatCannotBeCreatedIsAnErrorAndChangesNothing) {
  // Set before start, so the very first window request fails.
  m_shell.fail_create = true;
  auto service = start();
  auto opened = service->OpenWidget(m_context, "todo");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().message.empty());
  EXPECT_TRUE(service->states().empty());
  EXPECT_FALSE(std::filesystem::exists(m_file));
}

TEST_F(WidgetServiceTest, StatesComeFromTheFile) {
  write_file(
      R"({"todo": {"open": true, "x": 120, "y": 80, "width": 320, "height": 440, "pinned": false,
                 "hasPos": true, "alpha": 0.5}, "memo": null})");
  auto service = start();
  EXPECT_DOUBLE_EQ(service->GetWidgetAlpha(m_context, "todo"), 0.5);
  // Records are not reopened at start, even when they say open.
  EXPECT_TRUE(m_shell.windows().empty());

  ASSERT_TRUE(service->OpenWidget(m_context, "todo"));
  auto todo = m_shell.last_window();
  // The stored record gives the window its position and size, pinned false means not on top, and
  // alpha 0.5 becomes byte 127.
  EXPECT_EQ(todo->settings().position, (Point{120, 80}));
  EXPECT_EQ(todo->settings().size, (Size{320, 440}));
  EXPECT_FALSE(todo->settings().always_on_top);
  EXPECT_EQ(todo->opacity(), 127);

  // A null member opens like a first opening: default size, top right, pinned.
  ASSERT_TRUE(service->OpenWidget(m_context, "memo"));
  auto memo = m_shell.last_window();
  EXPECT_EQ(memo->settings().size, (Size{300, 400}));
  // The default work area's right edge 1920 gives 1920 - 300 - 40 = 1580, and y = 0 + 40.
  EXPECT_EQ(memo->settings().position, (Point{1920 - 300 - 40, 40}));
  EXPECT_TRUE(memo->settings().always_on_top);
}

TEST_F(WidgetServiceTest, AnInvalidFileStartsEmptyAndIsReplacedByTheNextSave) {
  // Cut-off JSON: the whole file is refused rather than its readable part kept.
  write_file("{\"todo\": {\"x\": 5,");
  auto service = start();
  EXPECT_TRUE(service->states().empty());
  EXPECT_EQ(file_bytes(), "{\"todo\": {\"x\": 5,");  // loading alone never writes
  ASSERT_TRUE(service->OpenWidget(m_context, "pomodoro"));
  // The first save writes just the in-memory states, so the unreadable content is gone.
  auto states = load_widget_states(m_file);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states.count("pomodoro"), 1u);
}

TEST_F(WidgetServiceTest, ASaveThatFailsKeepsTheChangeInMemoryAndTheOldFileWhole) {
  write_file(R"({"memo": {"pinned": true}})");
  const std::string before = file_bytes();
  // A state file below a regular file can never be written.
  WidgetService service(m_platform, m_file / "widgets.json");
  service.set_app(m_shell);
  LogCapture log;
  // The change is reported as done even though the save failed; the failure shows up only as one
  // log line with the widget prefix.
  ASSERT_TRUE(service.SetWidgetAlpha(m_context, "memo", 0.4));
  EXPECT_DOUBLE_EQ(service.GetWidgetAlpha(m_context, "memo"), 0.4);
  EXPECT_EQ(file_bytes(), before);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[widget] "));
}

TEST_F(WidgetServiceTest, NotifyDataChangedBroadcastsTodoChangedWithNullData) {
  auto service = start();
  LogCapture log;
  // The event name does not take the label, and the event carries null data.
  service->NotifyDataChanged(m_context, "todo-widget");
  auto events = m_shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "todo:changed");
  EXPECT_TRUE(events[0].data.is_null());
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[widget] todo-widget 触发数据变更，广播 todo:changed"});

  // A label with a line break stays on one log line.
  service->NotifyDataChanged(m_context, "x\n[widget] forged");
  EXPECT_EQ(log.lines().back(), "[widget] x\\n[widget] forged 触发数据变更，广播 todo:changed");

  // Before the application exists there is nobody to tell.
  WidgetService early(m_platform, m_file);
  early.NotifyDataChanged(m_context, "todo-widget");
  // Two events so far, both from the service that has the application; early added none.
  EXPECT_EQ(m_shell.events().size(), 2u);
}

TEST_F(WidgetServiceTest, TheTokenIsRelayedButNeverLoggedOrStored) {
  auto service = start();
  LogCapture log;
  // Only the token's length reaches the log, on each get and set.
  EXPECT_EQ(service->GetAuthToken(m_context), "");
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.secret-token";
  service->SetAuthToken(m_context, token);
  EXPECT_EQ(service->GetAuthToken(m_context), token);
  ASSERT_TRUE(service->SetWidgetPinned(m_context, "todo", true));  // writes the state file
  service->SetAuthToken(m_context, "");
  EXPECT_EQ(service->GetAuthToken(m_context), "");

  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[widget] GetAuthToken: len=0",
                             "[widget] SetAuthToken: len=" + std::to_string(token.size()),
                             "[widget] GetAuthToken: len=" + std::to_string(token.size()),
                             "[widget] SetAuthToken: len=0",
                             "[widget] GetAuthToken: len=0",
                         }));
  // The state file written meanwhile holds no part of the token.
  EXPECT_EQ(file_bytes().find("secret"), std::string::npos);
}

TEST_F(WidgetServiceTest, ConcurrentCallsKeepOneWindowPerKindAndAWholeFile) {
  auto service = start();
  LogCapture quiet;
  std::vector<std::thread> threads;
  // Six threads, two per kind through t % 3, run 15 rounds each of every public call, racing on
  // the same windows and records.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      const std::string kind = widget_specs()[t % 3].Kind;
      for (int i = 0; i < 15; ++i) {
        (void)service->OpenWidget(m_context, kind);
        EXPECT_TRUE(service->SetWidgetAlpha(m_context, kind, 0.3 + 0.1 * (i % 5)));
        EXPECT_TRUE(service->SetWidgetPinned(m_context, kind, i % 2 == 0));
        (void)service->ListWidgets(m_context);
        service->SetAuthToken(m_context, std::string(static_cast<std::size_t>(i), 'k'));
        (void)service->GetAuthToken(m_context);
        service->NotifyDataChanged(m_context, "test");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // One window per kind in spite of racing opens, and the file matches memory after the last
  // write.
  EXPECT_EQ(m_shell.windows().size(), 3u);
  auto on_disk = load_widget_states(m_file);
  EXPECT_EQ(on_disk, service->states());
  EXPECT_EQ(on_disk.size(), 3u);
}

}  // namespace
}  // namespace lumeno

namespace lumeno {
namespace {

class WidgetStateFolderTest : public ::testing::Test {
 protected:
  TempFolder m_folder;
  // Both folder levels are missing at first; the first save has to make them.
  std::filesystem::path m_data = m_folder.path() / "config" / "Lumeno";
  std::filesystem::path m_file = m_data / "widgets.json";
  FakeShell m_shell;
  FakePlatform m_platform;
  CallContext m_context;
};

TEST_F(WidgetStateFolderTest, AFolderRemovedWhileRunningComesBackWithTheNextChange) {
  WidgetService service(m_platform, m_file);
  service.set_app(m_shell);
  service.loadStates();
  ASSERT_TRUE(service.SetWidgetPinned(m_context, "memo", true));
  ASSERT_TRUE(std::filesystem::exists(m_file));

  std::filesystem::remove_all(m_folder.path() / "config");
  // The next save recreates the removed folders instead of failing.
  ASSERT_TRUE(service.SetWidgetAlpha(m_context, "memo", 0.5));
  ASSERT_TRUE(std::filesystem::exists(m_file));
  EXPECT_NE(read_whole_file(m_file).value().find("\"alpha\": 0.5"), std::string::npos);
}

TEST_F(WidgetStateFolderTest, StartRemovesTheLeftoversOfInterruptedWrites) {
  std::filesystem::create_directories(m_data);
  ASSERT_TRUE(write_file_atomically(m_file, "{}"));
  // Writes a half JSON file by that name in the data folder and returns its path.
  auto make = [&](const std::string& name) {
    std::ofstream(m_data / name) << "{\"half";
    return m_data / name;
  };
  // pid 0x7fffffff is beyond any the kernel hands out: its writer is gone.
  auto gone = make(".widgets.json.2147483647.1a2b3c.tmp");
  // A running process (this one's parent) may be writing right now: kept.
  auto live = make(".widgets.json." + std::to_string(::getppid()) + ".4d5e.tmp");
  // ...unless its file is old.
  auto old = make(".widgets.json." + std::to_string(::getppid()) + ".beef.tmp");
  // An hour-old modification time makes a file of a live process count as abandoned.
  std::filesystem::last_write_time(
      old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // Other files are never touched.
  auto other = make(".autostart-preference.json.2147483647.1.tmp");
  // Only temporaries of widgets.json are cleaned; a dead writer's file for another target and a
  // backup copy both stay.
  auto unrelated = make("widgets.json.bak");

  LogCapture log;
  WidgetService service(m_platform, m_file);
  // Cleanup happens in loadStates even without set_app, and the real state file still exists
  // afterwards.
  service.loadStates();
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  EXPECT_TRUE(std::filesystem::exists(m_file));
  // The count covers the dead writer's file and the old one.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[widget] 已清理 2 个未完成写入的临时文件"});
}

}  // namespace
}  // namespace lumeno
