/*
 * Tests page_config_script, which renders the settings a page reads at start as a script assigning
 * a JSON object to window.__LUMENO_CONFIG__. settings_of strips the assignment and the final ";\n"
 * and parses the rest, so both tests read the values back as JSON.
 */
#include "shell/page_config.h"

#include <gtest/gtest.h>

#include "build_config.h"

#include <nlohmann/json.hpp>

namespace lumeno::shell {
namespace {

// The script is one assignment whose right side is a JSON object.
nlohmann::json settings_of(const std::string& script) {
  const std::string prefix = "window.__LUMENO_CONFIG__ = ";
  EXPECT_EQ(script.rfind(prefix, 0), 0u);
  // The last ";\n" is used so that a semicolon inside a JSON string value cannot cut the object
  // short.
  auto end = script.rfind(";\n");
  return nlohmann::json::parse(script.substr(prefix.size(), end - prefix.size()));
}

TEST(PageConfig, NamesServiceTransportVersionAndWindow) {
  auto settings =
      settings_of(page_config_script({"http://127.0.0.1:8930", Transport::WebKit, "widget-todo"}));
  EXPECT_EQ(settings["serviceUrl"], "http://127.0.0.1:8930");
  EXPECT_EQ(settings["transport"], "webkit");
  EXPECT_EQ(settings["version"], build::kVersion);
  EXPECT_EQ(settings["window"], "widget-todo");
  EXPECT_EQ(settings_of(page_config_script({"x", Transport::Http, ""}))["transport"], "http");
}

TEST(PageConfig, NoValueCanBreakOutOfTheLiteral) {
  // The value tries to close the script tag, end the string with a quote and break the line with
  // U+2028. The script must contain no raw U+2028, yet the value must decode back unchanged.
  const std::string hostile = "http://a/</script><script>alert(1)</script>\u2028\";x=1;//";
  std::string script = page_config_script({hostile, Transport::WebKit, "main"});
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
  EXPECT_EQ(settings_of(script)["serviceUrl"], hostile);
}

}  // namespace
}  // namespace lumeno::shell
