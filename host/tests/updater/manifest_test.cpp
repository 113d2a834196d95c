/*
 * Tests manifest handling: building the request URL from settings, reading a manifest body into an
 * optional release, platform and architecture alias matching, resolving links against the request
 * URL, and base64 decoding. read_manifest takes the body, the settings and the URL the manifest
 * came from. It returns an error for a broken manifest and an empty value when nothing newer
 * exists on the channel. Otherwise it returns a release whose to_json record the tests compare
 * whole. Inputs come from one fixed linux/amd64 machine at version 1.0.4.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include "updater/url.h"

namespace lumeno::updater {
namespace {

using nlohmann::json;

// Only the manifest URL and channel vary; the platform, architecture and current version stay
// fixed.
ManifestSettings settings_for(std::string url, std::string channel = "stable") {
  return ManifestSettings{std::move(url), std::move(channel), "linux", "amd64", "1.0.4"};
}

// arch, channel, platform and version are added to the query in name order. Existing parameters
// with those names are replaced, while others are kept and sorted in, with spaces written as "+".
// A {{name}} placeholder takes the value into the path instead, escaped as a segment: "/" becomes
// %2F, space %20 and "?" %3F. An empty channel adds no channel parameter at all.
TEST(ManifestRequestUrl, FillsPlaceholdersAndSortsTheQuery) {
  struct Case {
    const char* manifest_url;
    const char* channel;
    const char* expected;
  } cases[] = {
      {"http://127.0.0.1:8930/update-manifest.json", "stable",
       "http://127.0.0.1:8930/"
       "update-manifest.json?arch=amd64&channel=stable&platform=linux&version=1.0.4"},
      // Same-named parameters are replaced, others kept and sorted in.
      {"https://h.example/m.json?version=9&b=x%20y&zeta=1", "stable",
       "https://h.example/"
       "m.json?arch=amd64&b=x+y&channel=stable&platform=linux&version=1.0.4&zeta=1"},
      // Placeholders take the value instead of the query.
      {"https://h.example/{{channel}}/{{platform}}-{{arch}}/{{version}}.json", "stable",
       "https://h.example/stable/linux-amd64/1.0.4.json"},
      {"https://h.example/{{platform}}/m.json", "",
       "https://h.example/linux/m.json?arch=amd64&version=1.0.4"},
      // Values are escaped as path segments.
      {"https://h.example/{{channel}}/m.json", "beta/1 x?",
       "https://h.example/beta%2F1%20x%3F/m.json?arch=amd64&platform=linux&version=1.0.4"},
  };
  for (const auto& c : cases) {
    auto url = manifest_request_url(settings_for(c.manifest_url, c.channel));
    ASSERT_TRUE(url.has_value()) << c.manifest_url << ": " << url.error().message;
    EXPECT_EQ(url.value(), c.expected);
  }
  // A string that does not parse as a URL and an ftp URL both fail.
  EXPECT_FALSE(manifest_request_url(settings_for("not a url")).has_value());
  EXPECT_FALSE(manifest_request_url(settings_for("ftp://h.example/m.json")).has_value());
}

// Relative artifact URLs resolve against this request URL. Its own query is not carried over to
// them.
constexpr const char* kRequest =
    "https://updates.example/releases/update-manifest.json?arch=amd64&platform=linux";

// Starts from a newer release 1.0.5 with one linux-agnostic artifact. merge_patch replaces or adds
// object members and replaces arrays whole, so each case changes only what it names.
json manifest_with(json changes) {
  json manifest = {{"version", "1.0.5"},
                   {"artifacts", json::array({{{"url", "lumeno-1.0.5"}, {"digest", "AAAA"}}})}};
  manifest.merge_patch(changes);
  return manifest;
}

// Whether the manifest offers a release, and its version.
TEST(ReadManifest, FindsOnlyNewerReleasesOnTheConfiguredChannel) {
  struct Case {
    const char* name;
    json manifest;
    bool release;
  } cases[] = {
      {"same version with v", manifest_with({{"version", "v1.0.4"}}), false},
      {"older", manifest_with({{"version", "1.0.3"}}), false},
      {"invalid version ranks lowest", manifest_with({{"version", "latest"}}), false},
      {"other channel", manifest_with({{"channel", "beta"}}), false},
      {"empty channel", manifest_with({{"channel", ""}}), true},
      {"channel in other letter case", manifest_with({{"channel", "Stable"}}), true},
      {"short form", manifest_with({{"version", "2"}}), true},
      {"newer with V", manifest_with({{"version", "V1.0.5"}}), true},
  };
  for (const auto& c : cases) {
    auto result = read_manifest(c.manifest.dump(), settings_for(kRequest), kRequest);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    EXPECT_EQ(result.value().has_value(), c.release) << c.name;
  }
}

// Each broken manifest is an error whose message contains error_part. A digest must be valid
// base64, an artifact url must be http or https, and a signature needs a signatureAlgo.
TEST(ReadManifest, RejectsBrokenManifests) {
  struct Case {
    const char* name;
    std::string body;
    const char* error_part;
  } cases[] = {
      {"not JSON", "{", "无法解析"},
      {"not an object", "[1]", "无法解析"},
      {"newer schema", manifest_with({{"schemaVersion", 2}}).dump(), "格式版本 2"},
      {"empty version", manifest_with({{"version", ""}}).dump(), "缺少版本号"},
      {"version of the wrong type", manifest_with({{"version", 5}}).dump(), "version"},
      {"no artifact for this machine",
       manifest_with({{"artifacts", json::array({{{"platform", "windows"}, {"url", "a.exe"}}})}})
           .dump(),
       "1.0.5 没有适用于 linux/amd64"},
      {"artifact without url", manifest_with({{"artifacts", json::array({json::object()})}}).dump(),
       "缺少下载地址"},
      {"artifact url of another scheme",
       manifest_with({{"artifacts", json::array({{{"url", "file:///etc/passwd"}}})}}).dump(),
       "HTTP 或 HTTPS"},
      {"digest not base64",
       manifest_with({{"artifacts", json::array({{{"url", "a"}, {"digest", "!!"}}})}}).dump(),
       "摘要"},
      {"signature without algorithm",
       manifest_with({{"artifacts",
                       json::array({{{"url", "a"}, {"digest", "AAAA"}, {"signature", "AAAA"}}})}})
           .dump(),
       "signatureAlgo"},
  };
  for (const auto& c : cases) {
    auto result = read_manifest(c.body, settings_for(kRequest), kRequest);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_NE(result.error().message.find(c.error_part), std::string::npos)
        << c.name << ": " << result.error().message;
  }
}

// Artifacts are tried in order and the first match wins. For linux/amd64: darwin is skipped, win64
// is a Windows alias, and the LINUX entry is arm64. The fourth entry, x86_64, matches, so
// linux.tar.gz is chosen before any.bin.
TEST(ReadManifest, ChoosesTheFirstArtifactForThisPlatformWithAliases) {
  json artifacts = json::array({
      {{"platform", "darwin"}, {"arch", "amd64"}, {"url", "mac.zip"}},
      {{"platform", "win64"}, {"arch", "x64"}, {"url", "win.zip"}},
      {{"platform", "LINUX"}, {"arch", "arm64"}, {"url", "arm.tar.gz"}},
      {{"platform", "linux"}, {"arch", "x86_64"}, {"url", "linux.tar.gz"}},
      {{"url", "any.bin"}},
  });
  auto result = read_manifest(manifest_with({{"artifacts", artifacts}}).dump(),
                              settings_for(kRequest), kRequest);
  ASSERT_TRUE(result.has_value() && result.value())
      << (result.has_value() ? "none" : result.error().message);
  EXPECT_EQ(result.value()->filename, "linux.tar.gz");

  // The same list read for Windows picks the second entry.
  ManifestSettings windows = settings_for(kRequest);
  windows.platform = "windows";
  auto for_windows =
      read_manifest(manifest_with({{"artifacts", artifacts}}).dump(), windows, kRequest);
  ASSERT_TRUE(for_windows.has_value() && for_windows.value());
  EXPECT_EQ(for_windows.value()->filename, "win.zip");
}

TEST(PlatformAndArchAliases, MatchAsDocumented) {
  EXPECT_TRUE(platform_matches("linux", "Linux"));
  EXPECT_TRUE(platform_matches("windows", "win32"));
  EXPECT_TRUE(platform_matches("darwin", "osx"));
  EXPECT_FALSE(platform_matches("linux", "win64"));
  EXPECT_TRUE(arch_matches("amd64", "X86_64"));
  EXPECT_TRUE(arch_matches("386", "ia32"));
  EXPECT_TRUE(arch_matches("arm64", "aarch64"));
  EXPECT_FALSE(arch_matches("amd64", "arm64"));
}

// The record drops the version's leading v and the unknown member. The filename is taken from the
// url path without its query. The filetype is the last extension lowercased, "gz". The
// 43-character digest gains one "=" to reach a multiple of four. digestAlgo is left out at its
// default. The metadata keeps the manifest's own keys and adds the resolved artifact URL.
TEST(ReadManifest, BuildsTheReleaseRecordWithDefaults) {
  std::string digest = "n4bQgYhMfWWaL+qgxVrQFaO/TxsrC4Is0V1sFbDwCgg";  // unpadded
  json manifest = {
      {"schemaVersion", 1},
      {"version", "v1.2.0"},
      {"channel", "stable"},
      {"name", "Spring"},
      {"notes", "one\ntwo"},
      {"publishedAt", "2026-03-01T08:30:00+08:00"},
      {"metadata", {{"minimum", "1.0.0"}}},
      {"unknown", true},
      {"artifacts",
       json::array({{{"url", "Lumeno-1.2.0.TAR.GZ?token=1"}, {"size", 1234}, {"digest", digest}}})},
  };
  auto result = read_manifest(manifest.dump(), settings_for(kRequest), kRequest);
  ASSERT_TRUE(result.has_value() && result.value())
      << (result.has_value() ? "none" : result.error().message);
  json record = result.value()->to_json();
  json expected = {
      {"version", "1.2.0"},
      {"channel", "stable"},
      {"name", "Spring"},
      {"notes", "one\ntwo"},
      {"publishedAt", "2026-03-01T08:30:00+08:00"},
      {"artifact",
       {{"filename", "Lumeno-1.2.0.TAR.GZ"},
        {"filetype", "gz"},
        {"size", 1234},
        {"platform", "linux"},
        {"arch", "amd64"}}},
      {"verification", {{"digest", digest + "="}}},
      {"metadata",
       {{"minimum", "1.0.0"},
        {"endpoint.artifact.url", "https://updates.example/releases/Lumeno-1.2.0.TAR.GZ?token=1"}}},
      {"provider", "endpoint"},
  };
  EXPECT_EQ(record, expected) << record.dump(2);
}

// An unparsable publishedAt becomes the zero time. A filename without an extension gives no
// filetype, and absent members stay absent. A non-default digestAlgo is kept, lowercased. An
// absolute artifact url is used unchanged.
TEST(ReadManifest, OptionalMembersAreLeftOutAndTimeDefaultsToZero) {
  json manifest = manifest_with({{"publishedAt", "yesterday"},
                                 {"artifacts", json::array({{{"url", "https://cdn.example/x/app"},
                                                             {"filename", "lumeno"},
                                                             {"digestAlgo", "SHA512"},
                                                             {"digest", "AAAA"}}})}});
  auto result = read_manifest(manifest.dump(), settings_for(kRequest), kRequest);
  ASSERT_TRUE(result.has_value() && result.value());
  json record = result.value()->to_json();
  EXPECT_EQ(record["publishedAt"], "0001-01-01T00:00:00Z");
  EXPECT_FALSE(record.contains("channel"));
  EXPECT_FALSE(record.contains("notes"));
  EXPECT_FALSE(record["artifact"].contains("filetype"));
  EXPECT_FALSE(record["artifact"].contains("size"));
  EXPECT_EQ(record["verification"], (json{{"digestAlgo", "sha512"}, {"digest", "AAAA"}}));
  EXPECT_EQ(record["metadata"]["endpoint.artifact.url"], "https://cdn.example/x/app");
}

// A relative path replaces the last segment of the base path, and ".." beyond the root stops at
// the root. "//host" keeps only the scheme, and a query-only reference keeps the whole path. "."
// and ".." segments are removed even from an absolute reference.
TEST(ResolveReference, FollowsLinkRules) {
  auto base = Url::parse("https://h.example/a/b/m.json?x=1");
  ASSERT_TRUE(base);
  struct Case {
    const char* reference;
    const char* expected;
  } cases[] = {
      {"app.zip", "https://h.example/a/b/app.zip"},
      {"../app.zip", "https://h.example/a/app.zip"},
      {"../../../app.zip", "https://h.example/app.zip"},
      {"/top/app.zip", "https://h.example/top/app.zip"},
      {"//cdn.example/app.zip", "https://cdn.example/app.zip"},
      {"?y=2", "https://h.example/a/b/m.json?y=2"},
      {"http://127.0.0.1:9/x/./y/../app", "http://127.0.0.1:9/x/app"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_reference(*base, c.reference);
    ASSERT_TRUE(resolved) << c.reference;
    EXPECT_EQ(resolved->to_string(), c.expected) << c.reference;
  }
}

// Padding is optional. A space inside the text or padding beyond what the length needs is
// rejected. Empty input decodes to an empty vector rather than failing.
TEST(DecodeBase64, AcceptsPaddedAndUnpadded) {
  EXPECT_EQ(decode_base64("aGk="), (std::vector<unsigned char>{'h', 'i'}));
  EXPECT_EQ(decode_base64("aGk"), (std::vector<unsigned char>{'h', 'i'}));
  EXPECT_EQ(decode_base64(""), std::vector<unsigned char>{});
  EXPECT_FALSE(decode_base64("aG k="));
  EXPECT_FALSE(decode_base64("aGk=="));
}

}  // namespace
}  // namespace lumeno::updater
