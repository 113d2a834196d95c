/*
 * Checks the widget state store from end to end. It covers encoding a map of widget kinds to
 * optional records as indented JSON, decoding such text back, validating kind texts, bounding how
 * many records are kept, and saving to and loading from a file. Most tests are tables of cases,
 * with SCOPED_TRACE naming the case that fails. The bounding and room tests share a list of three
 * reserved kinds. Their cases are sized so that 29 other kinds plus those three fill the record
 * limit.
 */
#include "core/widget_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "core/atomic_file.h"
#include "core/fakes.h"

namespace lumeno {
namespace {

using testing::TempFolder;

TEST(WidgetStoreTest, EncodesEveryMemberInByteOrderWithoutATrailingLineFeed) {
  WidgetStates states;
  // The aggregate fields follow the encoded member order: open, x, y, width, height, pinned,
  // hasPos, alpha.
  states["todo"] = persistedWidgetState{true, -12, 40, 300, 420, true, true, 1};
  states["memo"] = persistedWidgetState{false, 0, 0, 0, 0, false, false, 0.5};
  states["pomodoro"] = std::nullopt;
  // "Zed" is written first because keys are ordered by byte value, and capital letters sort below
  // lowercase ones. A default record encodes as all zeros and false.
  states["Zed"] = persistedWidgetState{};
  auto bytes = encode_widget_states(states);
  ASSERT_TRUE(bytes);
  // The expected text uses two-space indentation and writes an empty optional as null. A
  // whole-number opacity such as 1 has no fraction, and the text ends with no line feed.
  EXPECT_EQ(bytes.value(),
            "{\n"
            "  \"Zed\": {\n    \"open\": false,\n    \"x\": 0,\n    \"y\": 0,\n    \"width\": 0,\n "
            "   \"height\": 0,\n"
            "    \"pinned\": false,\n    \"hasPos\": false,\n    \"alpha\": 0\n  },\n"
            "  \"memo\": {\n    \"open\": false,\n    \"x\": 0,\n    \"y\": 0,\n    \"width\": "
            "0,\n    \"height\": 0,\n"
            "    \"pinned\": false,\n    \"hasPos\": false,\n    \"alpha\": 0.5\n  },\n"
            "  \"pomodoro\": null,\n"
            "  \"todo\": {\n    \"open\": true,\n    \"x\": -12,\n    \"y\": 40,\n    \"width\": "
            "300,\n    \"height\": 420,\n"
            "    \"pinned\": true,\n    \"hasPos\": true,\n    \"alpha\": 1\n  }\n"
            "}");
  // An empty map encodes as "{}" with no line breaks inside.
  EXPECT_EQ(encode_widget_states({}).value(), "{}");
}

TEST(WidgetStoreTest, KindTextsAreEscaped) {
  WidgetStates states;
  // This kind holds a quote, a backslash, a line feed, angle brackets, an ampersand and U+2028.
  states["a\"b\\c\n<&>\u2028"] = std::nullopt;
  EXPECT_EQ(encode_widget_states(states).value(),
            "{\n  \"a\\\"b\\\\c\\n\\u003c\\u0026\\u003e\\u2028\": null\n}");
  // And they read back unchanged.
  EXPECT_EQ(decode_widget_states(encode_widget_states(states).value()).value(), states);
}

TEST(WidgetStoreTest, NumbersAreWrittenInTheirShortestExactForm) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases pin the switch to exponent form. 1e20 is written out in full but 1e21 is not, and
  // 1e-6 is plain but 1e-7 is not. A positive exponent carries an explicit plus sign.
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {0.5, "0.5"},
      {0.2, "0.2"},
      {0.30000000000000004, "0.30000000000000004"},
      {-0.25, "-0.25"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
  };
  for (const auto& c : cases) {
    // 0.30000000000000004 needs all seventeen digits, because 0.3 would name a different double.
    EXPECT_EQ(shortest_number_text(c.value), c.text);
    // Each text must also parse back to the exact same double, so "shortest" never loses
    // precision.
    EXPECT_EQ(std::stod(shortest_number_text(c.value)), c.value);
  }
  WidgetStates bad;
  bad["todo"] = persistedWidgetState{};
  bad["todo"]->Alpha = std::numeric_limits<double>::infinity();
  // Infinity has no JSON form, so the whole encode fails instead of producing partial text.
  EXPECT_FALSE(encode_widget_states(bad));
}

TEST(WidgetStoreTest, DecodesWhatFitsAndRejectsAnyFileThatDoesNot) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<WidgetStates> expected;  // none: does not decode
  };
  WidgetStates full;
  full["todo"] = persistedWidgetState{true, 10, -20, 300, 420, true, true, 0.5};
  WidgetStates partial;
  partial["memo"] = persistedWidgetState{false, 0, 0, 0, 0, true, false, 0};
  WidgetStates null_member;
  null_member["todo"] = std::nullopt;
  WidgetStates other_kind;
  other_kind["calendar"] = persistedWidgetState{false, 3, 4, 0, 0, false, true, 0};

  // A decode either yields a whole map or fails. A single badly typed field rejects the file even
  // when other members are fine, as the "text for a number" case shows with its valid memo. Field
  // names match regardless of case, unknown fields are ignored, and missing or null fields stay
  // zero.
  const Case cases[] = {
      {"all fields",
       R"({"todo":{"open":true,"x":10,"y":-20,"width":300,"height":420,"pinned":true,"hasPos":true,"alpha":0.5}})",
       full},
      {"missing fields are zero", R"({"memo":{"pinned":true}})", partial},
      {"field names in other case, unknown fields", R"({"memo":{"PINNED":true,"colour":"red"}})",
       partial},
      {"null field keeps zero", R"({"memo":{"pinned":true,"x":null}})", partial},
      {"null member", R"({"todo":null})", null_member},
      {"any kind text", R"({"calendar":{"x":3,"y":4,"hasPos":true}})", other_kind},
      {"empty object", "{}", WidgetStates{}},
      {"null document", "null", WidgetStates{}},
      {"not JSON", "{\"todo\":", std::nullopt},
      {"empty file", "", std::nullopt},
      {"a list", "[]", std::nullopt},
      {"member not an object", R"({"todo":3})", std::nullopt},
      {"text for a number", R"({"memo":{"pinned":true},"todo":{"x":"10"}})", std::nullopt},
      {"fraction for a position", R"({"todo":{"x":1.5}})", std::nullopt},
      {"position out of range", R"({"todo":{"width":3000000000}})", std::nullopt},
      {"number for a flag", R"({"todo":{"pinned":1}})", std::nullopt},
      {"text for the opacity", R"({"todo":{"alpha":"0.5"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_widget_states(c.text);
    // ASSERT stops the case here, so value() is never called on a failed decode.
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(decoded.value(), *c.expected);
    }
  }
}

// Builds kinds from multi-byte characters, so the tests can show that the length limit counts
// characters rather than bytes.
std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(WidgetStoreTest, KindTextsAreCheckedForLengthControlCharactersAndEncoding) {
  struct Case {
    const char* name;
    std::string kind;
    const char* error;  // nullptr: accepted
  };
  // Sixty-four three-byte characters (192 bytes) pass, while sixty-five fail. The length check
  // wins over the control character check, as the long case ending in a line feed shows. DEL and
  // U+0080–U+009F count as control characters, but U+2028 and U+00A0 do not. Overlong forms,
  // surrogates and code points past U+10FFFF are all rejected as not UTF-8.
  const Case cases[] = {
      {"a widget's kind", "todo", nullptr},
      {"one character", "x", nullptr},
      {"64 characters", std::string(64, 'k'), nullptr},
      {"64 characters of three bytes each", repeated("闪", 64), nullptr},
      {"64 characters of four bytes each", repeated("\U0001F431", 64), nullptr},
      {"spaces and punctuation", " a page's \"kind\" <b> ", nullptr},
      {"line separator and no-break space (not control characters)", "a\u2028b\u00a0c", nullptr},
      {"empty", "", "invalid widget kind: empty"},
      {"65 characters", std::string(65, 'k'), "invalid widget kind: longer than 64 characters"},
      {"65 characters of three bytes each", repeated("闪", 65),
       "invalid widget kind: longer than 64 characters"},
      {"long and with a control character", std::string(100, 'k') + "\n",
       "invalid widget kind: longer than 64 characters"},
      {"NUL", std::string("to\0do", 5), "invalid widget kind: control character"},
      {"line feed", "todo\n", "invalid widget kind: control character"},
      {"tab", "\tmemo", "invalid widget kind: control character"},
      {"escape", "\x1b[2J", "invalid widget kind: control character"},
      {"DEL", "memo\x7f", "invalid widget kind: control character"},
      {"C1 control U+0085", "a\u0085b", "invalid widget kind: control character"},
      {"C1 control U+009F", "\u009f", "invalid widget kind: control character"},
      {"a stray continuation byte", "a\x80", "invalid widget kind: not UTF-8"},
      {"a cut sequence", "\xe9\x97", "invalid widget kind: not UTF-8"},
      {"an overlong slash", "\xc0\xaf", "invalid widget kind: not UTF-8"},
      {"a surrogate", "\xed\xa0\x80", "invalid widget kind: not UTF-8"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "invalid widget kind: not UTF-8"},
      {"a byte no UTF-8 text holds", "\xff", "invalid widget kind: not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_widget_kind(c.kind);
    EXPECT_EQ(checked.has_value(), c.error == nullptr);
    // The message is compared only when an error was both expected and returned; a wrong
    // acceptance already fails the check above.
    if (c.error && !checked) {
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
}

TEST(WidgetStoreTest, MembersDecodeInFileOrder) {
  // "zeta" appears twice: first with null and last with a record.
  auto members = decode_widget_state_members(
      R"({"zeta": null, "todo": {"x": 1}, "alpha": {"pinned": true}, "zeta": {"y": 2}})");
  ASSERT_TRUE(members);
  std::vector<std::string> kinds;
  for (const auto& [kind, record] : members.value()) kinds.push_back(kind);
  // A kind given twice keeps its first place and its last record.
  EXPECT_EQ(kinds, (std::vector<std::string>{"zeta", "todo", "alpha"}));
  // Index 0 is still "zeta", and its record comes from the second occurrence, so Y is 2.
  ASSERT_TRUE(members.value()[0].second);
  EXPECT_EQ(members.value()[0].second->Y, 2);
  // Member decoding fails on a mistyped field just as the map decoder does.
  EXPECT_FALSE(decode_widget_state_members(R"({"todo": {"x": "1"}})"));
}

TEST(WidgetStoreTest, BoundingKeepsValidKindsReservedFirstThenOthersInFileOrder) {
  const std::array<std::string_view, 3> reserved{"todo", "pomodoro", "memo"};
  auto others = [](int from, int to) {
    std::vector<std::string> kinds;
    for (int i = from; i < to; ++i) kinds.push_back("k" + std::to_string(i));
    return kinds;
  };
  auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::string> file;  // kinds in file order
    std::vector<std::string> kept;
    std::vector<std::string> invalid;
    std::vector<std::string> no_room;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}},
      {"within the bounds", {"memo", "calendar", "todo"}, {"memo", "calendar", "todo"}, {}, {}},
      {"32 in all",
       joined({"todo", "pomodoro", "memo"}, others(0, 29)),
       joined({"todo", "pomodoro", "memo"}, others(0, 29)),
       {},
       {}},
      {"the widgets' kinds last still fit",
       joined(others(0, 40), {"memo", "todo", "pomodoro"}),
       joined(others(0, 29), {"memo", "todo", "pomodoro"}),
       {},
       others(29, 40)},
      {"places stay held for widgets the file does not have",
       others(0, 33),
       others(0, 29),
       {},
       others(29, 33)},
      {"invalid kinds are left out and take no place",
       joined(joined({"", std::string(65, 'x')}, others(0, 29)), {"a\tb", "k29", "todo"}),
       joined(others(0, 29), {"todo"}),
       {"", std::string(65, 'x'), "a\tb"},
       {"k29"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WidgetStateMembers members;
    int n = 0;
    for (const auto& kind : c.file) {
      persistedWidgetState record;
      // Each record gets its file position in X, so the comparison shows exactly which record was
      // kept.
      record.X = n++;
      members.emplace_back(kind, record);
    }
    auto bounded = bound_widget_states(members, reserved);
    WidgetStates expected;
    // The expected map is built from the same members, so the kept records are compared field by
    // field.
    for (const auto& [kind, record] : members) {
      if (std::find(c.kept.begin(), c.kept.end(), kind) != c.kept.end()) expected[kind] = record;
    }
    EXPECT_EQ(bounded.kept, expected);
    EXPECT_EQ(bounded.invalid, c.invalid);
    EXPECT_EQ(bounded.no_room, c.no_room);
    EXPECT_LE(bounded.kept.size(), kMaxWidgetRecords);
  }
}

// Places are held for the three reserved kinds, so a non-reserved kind fits only while fewer than
// 29 other kinds are stored. A reserved kind always fits. A null member occupies a place like any
// record.
TEST(WidgetStoreTest, RoomForANewKind) {
  const std::array<std::string_view, 3> reserved{"todo", "pomodoro", "memo"};
  auto states_of = [](std::initializer_list<std::string> kinds, int others) {
    WidgetStates states;
    for (const auto& kind : kinds) states[kind] = std::nullopt;  // null members count too
    for (int i = 0; i < others; ++i) states["k" + std::to_string(i)] = persistedWidgetState{};
    return states;
  };
  struct Case {
    const char* name;
    WidgetStates states;
    const char* kind;
    bool room;
  };
  const Case cases[] = {
      {"an empty file", states_of({}, 0), "calendar", true},
      {"28 others", states_of({}, 28), "calendar", true},
      {"29 others, no widget stored", states_of({}, 29), "calendar", false},
      {"29 others and the widgets", states_of({"todo", "pomodoro", "memo"}, 29), "calendar", false},
      {"29 others: a widget still fits", states_of({"todo"}, 29), "memo", true},
      {"the widgets and 28 others", states_of({"todo", "pomodoro", "memo"}, 28), "calendar", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(widget_states_have_room(c.states, c.kind, reserved), c.room);
  }
}

TEST(WidgetStoreTest, SaveReplacesTheFileWholeAndLoadReadsItBack) {
  TempFolder folder;
  const auto file = folder.path() / "widgets.json";
  // A missing file loads as an empty map rather than as an error.
  EXPECT_TRUE(load_widget_states(file).empty());  // missing file

  WidgetStates states;
  states["pomodoro"] = persistedWidgetState{false, 5, 6, 240, 400, false, true, 0.8};
  // Writing 4096 bytes first shows that a shorter save replaces the file whole instead of leaving
  // old bytes at its tail.
  ASSERT_TRUE(write_file_atomically(file, std::string(4096, 'x')));  // longer old content
  ASSERT_TRUE(save_widget_states(file, states));
  // The bytes on disk are exactly the encoder's output.
  EXPECT_EQ(read_whole_file(file).value(), encode_widget_states(states).value());
  EXPECT_EQ(load_widget_states(file), states);

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The group and other write bits must be clear.
  EXPECT_EQ(info.st_mode & 0022, 0u);  // not writable by others
  // The owner's read and write bits must be set.
  EXPECT_EQ(info.st_mode & 0600, 0600u);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(WidgetStoreTest, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  TempFolder folder;
  const auto file = folder.path() / "widgets.json";
  WidgetStates old_states;
  old_states["todo"] = persistedWidgetState{false, 1, 2, 300, 420, true, true, 0};
  ASSERT_TRUE(save_widget_states(file, old_states));

  // The new content cannot be encoded: nothing is written at all.
  WidgetStates bad = old_states;
  bad["memo"] = persistedWidgetState{};
  // NaN is unencodable in the same way as infinity.
  bad["memo"]->Alpha = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(save_widget_states(file, bad));
  // The failed encode left the earlier file's content in place.
  EXPECT_EQ(load_widget_states(file), old_states);

  // The file's name is taken by a folder that cannot be replaced: the rename
  // fails and the temporary file is cleaned away.
  const auto blocked = folder.path() / "blocked.json";
  // A non-empty directory holds the target name, so the rename cannot replace it.
  std::filesystem::create_directories(blocked / "inside");
  EXPECT_FALSE(save_widget_states(blocked, old_states));
  // Two entries remain, widgets.json and the blocked directory, so no temporary file is left
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(WidgetStoreTest, AnUnreadableFileLoadsNothing) {
  TempFolder folder;
  // A directory sits at the file's path, so reading it fails.
  std::filesystem::create_directories(folder.path() / "widgets.json");  // a folder, not a file
  // A read failure yields an empty map rather than an error.
  EXPECT_TRUE(load_widget_states(folder.path() / "widgets.json").empty());
}

}  // namespace
}  // namespace lumeno
