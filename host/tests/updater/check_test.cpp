// Checking the manifest over loopback HTTP.
#include "updater_fixture.h"

namespace lumeno::updater::testing {
namespace {

using Check = UpdaterFixture;

// A 404 answer means no release, so the check succeeds without parsing a body. The test only reads
// the query and Accept header that the fixture server recorded. The parameters arrive sorted by
// name.
TEST_F(Check, SendsTheDocumentedRequest) {
  m_manifest_status = 404;
  auto updater = make_updater();
  ASSERT_TRUE(updater->check().has_value());
  EXPECT_EQ(m_manifest_request_query, "arch=amd64&channel=stable&platform=linux&version=1.0.4");
  EXPECT_EQ(m_manifest_accept, "application/json");
}

// Each case sets the status and body that the fixture serves. It then expects one of two outcomes.
// Either the check succeeds, with or without a release, and the state becomes Available or
// UpToDate. Or the check fails with a message containing error_part, and the state becomes Error.
TEST_F(Check, AnswersByStatusAndBody) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool ok;
    bool release;
    const char* error_part;
  } cases[] = {
      {"404 means no release", 404, "", true, false, ""},
      {"204 means no release", 204, "", true, false, ""},
      {"server error", 500, "{}", false, false, "HTTP 500"},
      {"forbidden", 403, "", false, false, "HTTP 403"},
      {"undecodable", 200, "<html>", false, false, "无法解析"},
      {"same version", 200, R"({"version":"v1.0.4"})", true, false, ""},
      {"newer", 200, R"({"version":"1.0.5","artifacts":[{"url":"files/a"}]})", true, true, ""},
  };
  // One updater runs every case, so each check must set its state from its own answer, whatever
  // the previous case left behind.
  auto updater = make_updater();
  for (const auto& c : cases) {
    {
      // The fixture's server thread reads these two fields while serving, so writes go under the
      // same mutex.
      std::lock_guard lock(m_mutex);
      m_manifest_status = c.status;
      m_manifest_body = c.body;
    }
    auto result = updater->check();
    ASSERT_EQ(result.has_value(), c.ok)
        << c.name << (result.has_value() ? "" : ": " + result.error().message);
    if (result.has_value()) {
      EXPECT_EQ(result.value().has_value(), c.release) << c.name;
      EXPECT_EQ(updater->state(), c.release ? UpdateState::Available : UpdateState::UpToDate)
          << c.name;
    } else {
      EXPECT_NE(result.error().message.find(c.error_part), std::string::npos)
          << c.name << ": " << result.error().message;
      EXPECT_EQ(updater->state(), UpdateState::Error) << c.name;
    }
  }
}

// The url has no scheme and no leading slash, so it resolves next to the manifest at the server
// root. The filetype is the last extension lowercased: ".ZIP" gives "zip".
TEST_F(Check, BareFileNameResolvesInTheManifestFolder) {
  m_manifest_body = R"({"version":"1.1","artifacts":[{"url":"Lumeno-1.1.ZIP","digest":"AAAA"}]})";
  auto result = make_updater()->check();
  ASSERT_TRUE(result.has_value() && result.value());
  const auto& record = *result.value();
  EXPECT_EQ(record["version"], "1.1");
  EXPECT_EQ(record["metadata"]["endpoint.artifact.url"], m_site.url("/Lumeno-1.1.ZIP"));
  EXPECT_EQ(record["artifact"]["filename"], "Lumeno-1.1.ZIP");
  EXPECT_EQ(record["artifact"]["filetype"], "zip");
}

TEST_F(Check, ManifestLargerThan8MiBIsAnError) {
  // A body one byte over kMaxManifestBytes is enough to make the check fail.
  m_manifest_body = std::string(kMaxManifestBytes + 1, ' ');
  auto result = make_updater()->check();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("8 MiB"), std::string::npos) << result.error().message;
}

TEST_F(Check, UnreachableServerIsAnError) {
  // The settings hook runs before the updater is built. The server object is destroyed when the
  // lambda returns, so its port is closed by the time check() connects.
  auto updater = make_updater([](UpdaterSettings& settings) {
    // A port nothing listens on: bind one, then release it.
    LoopbackServer closed;
    settings.manifest.manifest_url = closed.url("/update-manifest.json");
  });
  auto result = updater->check();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("网络错误"), std::string::npos) << result.error().message;
}

// Plain http is accepted only for loopback hosts: any 127.x.x.x address, localhost and [::1]. A
// hostname that only starts with "127.0.0.1." is an ordinary name and is refused, as is 10.0.0.1.
// https passes for any host, while ftp and file URLs are refused.
TEST(FetchPolicy, PlainHttpOnlyToLoopback) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://updates.example/m.json", true},
      {"http://127.0.0.1:8930/m.json", true},
      {"http://127.8.9.10/m.json", true},
      {"http://localhost:1/m.json", true},
      {"http://[::1]:8930/m.json", true},
      {"http://updates.example/m.json", false},
      {"http://127.0.0.1.updates.example/m.json", false},
      {"http://10.0.0.1/m.json", false},
      {"ftp://127.0.0.1/m.json", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_fetchable(c.url).has_value(), c.allowed) << c.url;
}

}  // namespace
}  // namespace lumeno::updater::testing
