// Redirects and which requests carry the configured headers.
#include "updater_fixture.h"

namespace lumeno::updater::testing {
namespace {

using nlohmann::json;
using Redirects = UpdaterFixture;

// Extra headers passed to the updater in the header tests; the server records them as
// "Authorization|X-Lumeno-Client", so a missing header leaves its side of the bar empty.
const HttpHeaders kExtra = {{"Authorization", "Bearer secret"}, {"X-Lumeno-Client", "desktop"}};

// Serves /hop/N as a redirect to /hop/N-1, and /hop/0 as the manifest.
void add_hops(LoopbackServer& server, const std::string& manifest) {
  // The pattern captures the hop count, so one handler serves the whole chain, and /hop/N takes
  // exactly N redirects before the manifest arrives.
  server.server().Get(R"(/hop/(\d+))",
                      [manifest](const httplib::Request& request, httplib::Response& response) {
                        // Odd counts redirect with 302 and even ones with 307, so longer chains
                        // mix both codes; for example /hop/3 goes 302 to /hop/2, 307 to /hop/1,
                        // then 302 to /hop/0.
                        int n = std::stoi(request.matches[1]);
                        if (n == 0)
                          response.set_content(manifest, "application/json");
                        else
                          response.set_redirect("/hop/" + std::to_string(n - 1), n % 2 ? 302 : 307);
                      });
}

TEST_F(Redirects, FollowsAtMostTen) {
  add_hops(m_site, R"({"version":"1.0.5","artifacts":[{"url":"a"}]})");
  // Zero, one and ten hops must succeed while eleven must fail, which places the limit at exactly
  // ten redirects.
  for (int hops : {0, 1, 10, 11}) {
    auto updater = make_updater([&](UpdaterSettings& settings) {
      settings.manifest.manifest_url = m_site.url("/hop/" + std::to_string(hops));
    });
    auto result = updater->check();
    if (hops <= 10) {
      ASSERT_TRUE(result.has_value() && result.value())
          << hops << ": " << (result.has_value() ? "none" : result.error().message);
      // Relative artifact addresses resolve against the manifest request address.
      EXPECT_EQ((*result.value())["metadata"]["endpoint.artifact.url"], m_site.url("/hop/a"))
          << hops;
    } else {
      // With eleven hops check() returns an error, not an empty result, and the message must
      // contain the updater's text for this case.
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().message.find("重定向次数过多"), std::string::npos)
          << result.error().message;
    }
  }
}

TEST_F(Redirects, RefusesHopsOffLoopbackOverPlainHttp) {
  m_site.server().Get("/away", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://updates.example/m.json");
  });
  m_site.server().Get("/ftp", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("ftp://127.0.0.1/m.json");
  });
  // One redirect leaves loopback over plain http, the other keeps loopback but switches to a
  // non-http scheme; each must fail with a message that names HTTPS.
  for (const char* path : {"/away", "/ftp"}) {
    auto updater = make_updater(
        [&](UpdaterSettings& settings) { settings.manifest.manifest_url = m_site.url(path); });
    auto result = updater->check();
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_TRUE(result.error().message.find("HTTPS") != std::string::npos)
        << path << ": " << result.error().message;
  }
}

// The mutex guards the list because httplib runs handlers on its own worker threads while the test
// reads the results.
struct SeenHeaders {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;  // path, "Authorization|X-Lumeno-Client"
};

// Wraps a handler so that each request to pattern is logged as a path and header pair before
// answer runs; seen is captured by shared_ptr, so the log outlives this call.
void record_headers(LoopbackServer& server, const std::string& pattern,
                    std::shared_ptr<SeenHeaders> seen,
                    std::function<void(const httplib::Request&, httplib::Response&)> answer) {
  server.server().Get(
      pattern, [seen, answer](const httplib::Request& request, httplib::Response& response) {
        {
          std::lock_guard lock(seen->mutex);
          // get_header_value returns an empty string for an absent header, so "|desktop" means
          // that only Authorization was missing.
          seen->seen.emplace_back(request.path, request.get_header_value("Authorization") + "|" +
                                                    request.get_header_value("X-Lumeno-Client"));
        }
        answer(request, response);
      });
}

TEST_F(Redirects, AuthorizationStaysWithTheManifestServer) {
  LoopbackServer other;
  auto seen = std::make_shared<SeenHeaders>();
  const std::string program = "new program";
  std::string manifest = json{{"version", "1.0.5"},
                              {"artifacts", json::array({{{"url", other.url("/artifact/same")},
                                                          {"digest", sha256_base64(program)}}})}}
                             .dump();
  // Manifest: same-server redirect, then a hop to the other server, which
  // answers with the manifest.
  record_headers(m_site, "/start", seen,
                 [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/next"); });
  // The absolute address sends the next hop to the other server, which is where Authorization must
  // stop being sent.
  record_headers(m_site, "/next", seen, [&](const httplib::Request&, httplib::Response& r) {
    r.set_redirect(other.url("/manifest"));
  });
  // other is a separate LoopbackServer on its own port, so it counts as a different server even
  // though it also listens on 127.0.0.1.
  record_headers(other, "/manifest", seen, [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(manifest, "application/json");
  });
  // The artifact is on another server than the manifest address; it sends
  // the download back to the first server.
  record_headers(
      other, R"(/artifact/same)", seen,
      [&](const httplib::Request&, httplib::Response& r) { r.set_redirect("/artifact/bounce"); });
  // The bounce back to m_site does not bring the headers back; the expected list shows none on
  // /artifact/final.
  record_headers(other, R"(/artifact/bounce)", seen,
                 [&](const httplib::Request&, httplib::Response& r) {
                   r.set_redirect(m_site.url("/artifact/final"));
                 });
  record_headers(m_site, R"(/artifact/final)", seen,
                 [&](const httplib::Request&, httplib::Response& r) {
                   r.set_content(program, "application/octet-stream");
                 });

  auto updater = make_updater([&](UpdaterSettings& settings) {
    settings.manifest.manifest_url = m_site.url("/start");
    settings.extra_headers = kExtra;
  });
  auto found = updater->check();
  ASSERT_TRUE(found.has_value() && found.value())
      << (found.has_value() ? "none" : found.error().message);
  // The download must also pass the digest check of program after its three redirects.
  ASSERT_TRUE(updater->download_and_install().has_value());
  // check() and download_and_install() have both returned by now, so the log is complete; the lock
  // only orders this read after the handler writes.
  std::lock_guard lock(seen->mutex);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"/start", "Bearer secret|desktop"},
      {"/next", "Bearer secret|desktop"},  // same server
      {"/manifest", "|desktop"},           // another server: Authorization dropped
      // The artifact is on another server than the manifest address: no extra headers at all.
      {"/artifact/same", "|"},
      {"/artifact/bounce", "|"},
      {"/artifact/final", "|"},
  };
  // The vector comparison checks the order in which requests arrived as well as their headers.
  EXPECT_EQ(seen->seen, expected);
}

// The artifact URL "here" is relative and resolves to /here on the manifest server, so that
// request carries both headers; the redirect to other keeps X-Lumeno-Client but drops
// Authorization.
TEST_F(Redirects, DownloadsFromTheManifestServerCarryTheHeaders) {
  LoopbackServer other;
  auto seen = std::make_shared<SeenHeaders>();
  const std::string program = "new program";
  // The body is set directly instead of through publish(), so the /files route is not used and the
  // artifact is served by /here.
  m_manifest_body =
      json{{"version", "1.0.5"},
           {"artifacts", json::array({{{"url", "here"}, {"digest", sha256_base64(program)}}})}}
          .dump();
  record_headers(m_site, "/here", seen, [&](const httplib::Request&, httplib::Response& r) {
    r.set_redirect(other.url("/there"));
  });
  record_headers(other, "/there", seen, [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(program, "application/octet-stream");
  });
  // No manifest URL is set here, so the fixture's default /update-manifest.json on m_site is used.
  auto updater = make_updater([&](UpdaterSettings& settings) { settings.extra_headers = kExtra; });
  ASSERT_TRUE(updater->check().has_value());
  ASSERT_TRUE(updater->download_and_install().has_value());
  std::lock_guard lock(seen->mutex);
  // Authorization does not follow the download to another server.
  EXPECT_EQ(seen->seen, (std::vector<std::pair<std::string, std::string>>{
                            {"/here", "Bearer secret|desktop"}, {"/there", "|desktop"}}));
}

}  // namespace
}  // namespace lumeno::updater::testing
