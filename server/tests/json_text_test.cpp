#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/json_text.h"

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
    for (int length = 0; length <= 20; ++length)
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

}  // namespace
}  // namespace lumeno::model
