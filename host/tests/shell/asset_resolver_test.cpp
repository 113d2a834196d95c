/*
 * Tests how request targets are mapped to embedded application files. resolve_asset takes a target
 * and a lookup function. Most tests pass fake_lookup over a fixed map, so every rule is checked
 * against known contents; one test uses the real embedded files instead. Each Case names the
 * expected status and, when Found, the served path and media type.
 */
#include "shell/asset_resolver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace lumeno::shell {
namespace {

// A small application: the lookup answers only these exact paths.
const std::map<std::string, std::string, std::less<>>& files() {
  // The keys are the exact paths the lookup answers. std::less<> lets find take a string_view
  // without building a std::string.
  static const std::map<std::string, std::string, std::less<>> kFiles = {
      {"/index.html", "<!doctype html>"},
      {"/about.html", "about"},
      {"/docs/index.html", "docs"},
      {"/assets/index-3f2a.js", "js"},
      {"/assets/style.CSS", "css"},
      {"/js/host-bridge.js", "bridge"},
      {"/img/logo.svg", "<svg/>"},
      {"/fonts/a b.woff2", "font"},
      {"/data.v1", "v1"},
  };
  return kFiles;
}

std::optional<assets::EmbeddedFile> fake_lookup(std::string_view path) {
  auto it = files().find(path);
  if (it == files().end()) return std::nullopt;
  const std::string& text = it->second;
  // The EmbeddedFile points into the static map's strings, so its bytes stay valid after the
  // function returns only because kFiles is static.
  return assets::EmbeddedFile{it->first,
                              {reinterpret_cast<const unsigned char*>(text.data()), text.size()}};
}

struct Case {
  const char* request;
  AssetStatus status;
  const char* served;  // the file answered when found
  const char* media_type;
};

class AssetRules : public testing::TestWithParam<Case> {};

TEST_P(AssetRules, AnswersTheFileTheRulesName) {
  const Case& c = GetParam();
  AssetAnswer answer = resolve_asset(c.request, fake_lookup);
  ASSERT_EQ(answer.status, c.status) << c.request;
  // The served path and media type are compared only for Found; other cases leave them empty.
  if (c.status == AssetStatus::Found) {
    EXPECT_EQ(answer.file.path, c.served) << c.request;
    EXPECT_EQ(answer.media_type, c.media_type) << c.request;
  }
}

// Rules shown by the cases: query and fragment are dropped, %XX escapes are decoded once (%20
// becomes a space), repeated slashes collapse, and an extensionless name retries with ".html".
// Folders resolve to index.html only with a trailing slash. Any . or .. segment, encoded slash or
// backslash, double-encoded dot, NUL, malformed escape, empty target or target not starting with /
// is Refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, AssetRules,
    testing::Values(
        // The index.
        Case{"/", AssetStatus::Found, "/index.html", "text/html; charset=utf-8"},
        Case{"/index.html", AssetStatus::Found, "/index.html", "text/html; charset=utf-8"},
        Case{"/?k=1#/widget/todo", AssetStatus::Found, "/index.html", "text/html; charset=utf-8"},
        // Files as they are, with their media types.
        Case{"/assets/index-3f2a.js", AssetStatus::Found, "/assets/index-3f2a.js",
             "text/javascript; charset=utf-8"},
        Case{"/assets/style.CSS", AssetStatus::Found, "/assets/style.CSS",
             "text/css; charset=utf-8"},
        Case{"/img/logo.svg", AssetStatus::Found, "/img/logo.svg", "image/svg+xml"},
        Case{"/fonts/a%20b.woff2", AssetStatus::Found, "/fonts/a b.woff2", "font/woff2"},
        Case{"/data.v1", AssetStatus::Found, "/data.v1", "application/octet-stream"},
        Case{"//js///host-bridge.js", AssetStatus::Found, "/js/host-bridge.js",
             "text/javascript; charset=utf-8"},
        // Extensionless names retry with ".html"; folders need their slash.
        Case{"/about", AssetStatus::Found, "/about.html", "text/html; charset=utf-8"},
        Case{"/docs/", AssetStatus::Found, "/docs/index.html", "text/html; charset=utf-8"},
        Case{"/docs", AssetStatus::NotFound, "", ""},
        Case{"/about/", AssetStatus::NotFound, "", ""},
        Case{"/img/logo", AssetStatus::NotFound, "", ""},
        Case{"/missing.js", AssetStatus::NotFound, "", ""},
        Case{"/assets/", AssetStatus::NotFound, "", ""},
        // Climbing and escapes are refused before any lookup.
        Case{"/../etc/passwd", AssetStatus::Refused, "", ""},
        Case{"/assets/../index.html", AssetStatus::Refused, "", ""},
        Case{"/./index.html", AssetStatus::Refused, "", ""},
        Case{"/%2e%2e/index.html", AssetStatus::Refused, "", ""},
        Case{"/%2E%2E%2Findex.html", AssetStatus::Refused, "", ""},
        Case{"/assets%2findex-3f2a.js", AssetStatus::Refused, "", ""},
        Case{"/%252e%252e/index.html", AssetStatus::Refused, "", ""},
        Case{"/..%5cindex.html", AssetStatus::Refused, "", ""},
        Case{"/a\\b", AssetStatus::Refused, "", ""},
        Case{"/index.html%00.js", AssetStatus::Refused, "", ""},
        Case{"/bad%zz", AssetStatus::Refused, "", ""}, Case{"/bad%4", AssetStatus::Refused, "", ""},
        Case{"index.html", AssetStatus::Refused, "", ""}, Case{"", AssetStatus::Refused, "", ""}));

// Extensions match without regard to case; an unknown or missing extension gets
// application/octet-stream.
TEST(MediaTypes, KnownExtensionsCaseInsensitiveElseOctetStream) {
  EXPECT_EQ(media_type_for("/a.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(media_type_for("/a.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(media_type_for("/a.json"), "application/json; charset=utf-8");
  EXPECT_EQ(media_type_for("/a.png"), "image/png");
  EXPECT_EQ(media_type_for("/a.wasm"), "application/wasm");
  // Only the last segment's extension counts.
  EXPECT_EQ(media_type_for("/x.js/readme"), "application/octet-stream");
  EXPECT_EQ(media_type_for("/noext"), "application/octet-stream");
}

TEST(RealApplication, ServesItsIndexFromTheEmbeddedFiles) {
  AssetAnswer answer = resolve_asset("/");
  ASSERT_EQ(answer.status, AssetStatus::Found);
  // This checks only that the real index contains some markup, not its exact content.
  EXPECT_NE(answer.file.text().find("<"), std::string_view::npos);
}

}  // namespace
}  // namespace lumeno::shell
