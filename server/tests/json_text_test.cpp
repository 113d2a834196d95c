#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/json_text.h"
#include "model/task.h"

namespace lumeno::model {
namespace {

TEST(JsonTextTest, StringsReadBackExactly) {
  const std::string texts[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      "line\nbreak\rreturn\ttab\bback\fform",
      std::string("nul \0 inside", 12),
      "\x01\x1f\x7f",
      "中文 · emoji 😀 · ümlaut",
      "</script><script>alert(1)</script>",
  };
  for (const auto& text : texts) {
    std::string out;
    append_json_string(out, text);
    auto parsed = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << out;
    EXPECT_EQ(parsed.get<std::string>(), text) << out;

    // The same text as a JSON string inside a JSON string.
    std::string nested = "\"";
    append_nested_json_string(nested, text);
    nested += "\"";
    auto outer = nlohmann::json::parse(nested, nullptr, false);
    ASSERT_TRUE(outer.is_string()) << nested;
    EXPECT_EQ(outer.get<std::string>(), out) << nested;
  }
}

// Long texts are scanned several bytes at a time: a character to escape at
// any place of a word, next to plain ASCII or to multi-byte UTF-8, in texts
// of any length, comes out escaped, and nothing else does.
TEST(JsonTextTest, EveryPlaceOfALongTextIsChecked) {
  const std::string specials[] = {"\"", "\\", "\n", "\x1f", std::string(1, '\0')};
  const std::string fillers[] = {"a", "\x7f", "中"};  // 中 is three bytes
  for (const auto& filler : fillers)
    for (int length = 0; length <= 40; ++length)
      for (int at = 0; at <= length; ++at)
        for (const auto& special : specials) {
          std::string text;
          for (int i = 0; i < length; ++i) text += i == at ? special : filler;
          if (at == length) text += special;
          std::string out;
          append_json_string(out, text);
          auto parsed = nlohmann::json::parse(out, nullptr, false);
          ASSERT_FALSE(parsed.is_discarded()) << out;
          ASSERT_EQ(parsed.get<std::string>(), text) << out;
          ASSERT_EQ(out, nlohmann::json(text).dump()) << "escaped as the JSON library does";
        }
}

// A task record reads back as the same members whether it is written in
// one piece (no text to escape) or member by member (some text to escape),
// after other records in the same reply.
TEST(JsonTextTest, TaskRecordsReadBackExactly) {
  constexpr const char* kMembers[] = {"name",       "status",    "priority", "endTime", "optime",
                                      "memo",       "tags",      "types",    "delay",   "isRepeat",
                                      "repeatType", "createdAt", "updatedAt"};
  struct Case {
    std::int64_t id;
    std::size_t member;  // the member given `text`
    std::string text;
    std::optional<std::string> finished_at;
  };
  const Case cases[] = {
      {1, 0, "plain 中文", std::nullopt},
      {9223372036854775807, 5, "", std::string("2026-12-17 08:00:00")},
      {-3, 0, "quote \" inside", std::nullopt},
      {42, 12, "line\nbreak", std::string("2026-12-17 08:00:00")},
      {7, 3, "plain", std::string("tab\tin the last")},
  };
  std::string out = "[";
  for (const auto& c : cases) {
    std::array<std::string, 13> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = "value " + std::to_string(i);
    texts[c.member] = c.text;
    TaskRecordView view;
    view.id = c.id;
    for (std::size_t i = 0; i < texts.size(); ++i) view.texts[i] = texts[i];
    if (c.finished_at) view.finished_at = *c.finished_at;
    if (out.size() > 1) out += ',';
    append_task_json(out, view);
  }
  out += ']';
  auto parsed = nlohmann::json::parse(out, nullptr, false);
  ASSERT_TRUE(parsed.is_array()) << out;
  ASSERT_EQ(parsed.size(), std::size(cases));
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const auto& c = cases[n];
    const auto& record = parsed[n];
    EXPECT_EQ(record.size(), 15u);
    EXPECT_EQ(record["id"], c.id);
    for (std::size_t i = 0; i < 13; ++i)
      EXPECT_EQ(record[kMembers[i]], i == c.member ? c.text : "value " + std::to_string(i))
          << kMembers[i];
    if (c.finished_at)
      EXPECT_EQ(record["finishedAt"], *c.finished_at);
    else
      EXPECT_TRUE(record["finishedAt"].is_null());
  }
}

}  // namespace
}  // namespace lumeno::model
