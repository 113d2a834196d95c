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
  }
}

}  // namespace
}  // namespace lumeno::model
