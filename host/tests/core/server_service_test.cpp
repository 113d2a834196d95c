/*
 * Tests ServerService choosing which task service the host talks to: the build's default, a user
 * choice saved to a file, or an environment override. A FakeProbe answers health checks per host
 * and port, each rebuild through make_service stands for a restart reading the same file, and the
 * change and trust callbacks are recorded so tests see what was announced. The checks cover
 * address normalising, refusing what is not a healthy task service, fingerprint confirmation for
 * certificates the system does not trust, and consent for plain HTTP off this machine.
 */
#include "core/server_service.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/atomic_file.h"
#include "core/fakes.h"

namespace lumeno {
namespace {

using testing::TempFolder;

// The body the checks accept as a working task service; its version is what SetServer reports
// back.
constexpr const char* kHealthy = R"({"status": "ok", "version": "1.0.4", "database": "ok"})";

// The second field is what trust records later expose as public_key_sha256; an empty problem
// stands for a certificate the system already trusts.
PeerCertificate certificate(const std::string& sha256, const std::string& problem = "") {
  return {sha256, "key-of-" + sha256, "-----BEGIN CERTIFICATE-----\n" + sha256, problem};
}

// Answers per "host:port"; anything else is unreachable.
class FakeProbe final : public ServiceProbe {
 public:
  ProbeAnswer get_health(const ServiceOrigin& origin) override {
    asked.push_back(origin.to_string());
    // Keys include the port, so an https address without one must be entered with :443.
    auto found = answers.find(origin.host_and_port());
    if (found != answers.end()) return found->second;
    // The fallback answer: not reached, with the probe's error text, no certificate, status 0 and
    // an empty body.
    return {false, "Connection refused", std::nullopt, 0, ""};
  }
  std::map<std::string, ProbeAnswer> answers;
  std::vector<std::string> asked;
};

ProbeAnswer healthy(std::optional<PeerCertificate> presented = std::nullopt) {
  return {true, "", std::move(presented), 200, kHealthy};
}

class ServerServiceTest : public ::testing::Test {
 protected:
  ServerServiceTest() { make_service(std::nullopt); }

  // The server is destroyed first because it was built on a reference to the current
  // ServiceChoice, which is replaced next; load() then reads whatever the previous instance saved,
  // as a restart would.
  void make_service(std::optional<std::string> environment) {
    m_server.reset();
    m_choice = std::make_unique<ServiceChoice>(service_choice_file(m_folder.path()),
                                               "http://127.0.0.1:8930", std::move(environment));
    m_choice->load();
    m_server = std::make_unique<ServerService>(*m_choice, m_probe);
    m_server->on_changed([this](const std::string& url) { m_changes.push_back(url); });
    m_server->on_trusted([this](const TrustedCertificate& c) { m_trusted.push_back(c); });
  }

  TempFolder m_folder;
  FakeProbe m_probe;
  std::unique_ptr<ServiceChoice> m_choice;
  std::unique_ptr<ServerService> m_server;
  std::vector<std::string> m_changes;
  std::vector<TrustedCertificate> m_trusted;
  CallContext m_context{"main"};
};

TEST_F(ServerServiceTest, TheBuildsAddressHoldsUntilTheUserChoosesAndTheChoiceSurvivesARestart) {
  EXPECT_EQ(m_server->GetServer(m_context).URL, "http://127.0.0.1:8930");
  EXPECT_EQ(m_server->GetServer(m_context).Source, "build");
  m_probe.answers["tasks.example.com:443"] = healthy(certificate("AA"));

  // The third argument is the fingerprint the user confirmed and the fourth is consent to plain
  // HTTP; spaces, upper case and the trailing slash are dropped from the kept address.
  auto kept = m_server->SetServer(m_context, " https://Tasks.example.com/ ", "", false);
  EXPECT_TRUE(kept.OK) << kept.Problem;
  EXPECT_EQ(kept.URL, "https://tasks.example.com");
  EXPECT_EQ(kept.Version, "1.0.4");
  EXPECT_EQ(m_changes, std::vector<std::string>{"https://tasks.example.com"});

  make_service(std::nullopt);
  ServerInfo info = m_server->GetServer(m_context);
  EXPECT_EQ(info.URL, "https://tasks.example.com");
  EXPECT_EQ(info.Source, "user");
  EXPECT_EQ(info.DefaultURL, "http://127.0.0.1:8930");
  EXPECT_TRUE(info.Encrypted);

  auto reset = m_server->ResetServer(m_context);
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->URL, "http://127.0.0.1:8930");
  EXPECT_EQ(reset->Source, "build");
  EXPECT_EQ(m_changes.back(), "http://127.0.0.1:8930");
}

TEST_F(ServerServiceTest, TheEnvironmentWinsAndNothingCanBeChosenOverIt) {
  m_probe.answers["tasks.example.com:443"] = healthy(certificate("AA"));
  ASSERT_TRUE(m_server->SetServer(m_context, "https://tasks.example.com", "", false).OK);
  // The environment value also loses its trailing slash; while it is set, SetServer is refused
  // with problem environment and ResetServer yields nothing.
  make_service("http://127.0.0.1:9/");
  EXPECT_EQ(m_server->GetServer(m_context).URL, "http://127.0.0.1:9");
  EXPECT_EQ(m_server->GetServer(m_context).Source, "environment");
  EXPECT_EQ(m_server->SetServer(m_context, "https://tasks.example.com", "", false).Problem,
            "environment");
  EXPECT_FALSE(m_server->ResetServer(m_context));
}

TEST_F(ServerServiceTest, AnAddressThatIsNotATaskServiceIsNotKeptAndSaysWhy) {
  m_probe.answers["web.example.com:443"] = {true, "", certificate("AA"), 200, "<html></html>"};
  m_probe.answers["json.example.com:443"] = {true, "", certificate("AA"), 200,
                                             R"({"status":"ok"})"};
  m_probe.answers["down.example.com:443"] = {
      true, "", certificate("AA"), 503,
      R"({"status":"unavailable","version":"1","database":"unavailable"})"};
  // An HTML page and a JSON body lacking version and database both count as not-service, a 503 as
  // unavailable, an address with no answer as unreachable, and one with a path as invalid.
  const std::pair<const char*, const char*> cases[] = {
      {"https://web.example.com", "not-service"},    {"https://json.example.com", "not-service"},
      {"https://down.example.com", "unavailable"},   {"https://nobody.example.com", "unreachable"},
      {"https://nobody.example.com/web", "invalid"},
  };
  for (const auto& [url, problem] : cases) {
    auto check = m_server->SetServer(m_context, url, "", false);
    EXPECT_FALSE(check.OK) << url;
    EXPECT_EQ(check.Problem, problem) << url;
  }
  EXPECT_EQ(m_server->CheckServer(m_context, "https://nobody.example.com").Detail,
            "Connection refused");
  // No refused address announced a change or replaced the build default.
  EXPECT_TRUE(m_changes.empty());
  EXPECT_EQ(m_server->GetServer(m_context).URL, "http://127.0.0.1:8930");
}

TEST_F(ServerServiceTest, AnUntrustedCertificateIsKeptOnlyForTheFingerprintTheUserConfirmed) {
  m_probe.answers["home.example:8443"] = healthy(certificate("SELF", "unknown-issuer"));
  auto check = m_server->CheckServer(m_context, "https://home.example:8443");
  EXPECT_FALSE(check.OK);
  EXPECT_EQ(check.Problem, "unknown-issuer");
  EXPECT_EQ(check.Fingerprint, "SELF");

  // Neither no confirmation nor a fingerprint other than the presented one is enough.
  EXPECT_EQ(m_server->SetServer(m_context, "https://home.example:8443", "", false).Problem,
            "unknown-issuer");
  EXPECT_EQ(m_server->SetServer(m_context, "https://home.example:8443", "OTHER", false).Problem,
            "unknown-issuer");
  EXPECT_TRUE(m_trusted.empty());

  EXPECT_TRUE(m_server->SetServer(m_context, "https://home.example:8443", "SELF", false).OK);
  ASSERT_EQ(m_trusted.size(), 1u);
  // Trust is recorded per host and port together with the key hash taken from the certificate.
  EXPECT_EQ(m_trusted[0].host_and_port, "home.example:8443");
  EXPECT_EQ(m_trusted[0].host(), "home.example");
  EXPECT_EQ(m_trusted[0].public_key_sha256, "key-of-SELF");
  EXPECT_TRUE(m_server->CheckServer(m_context, "https://home.example:8443").OK);

  // Trust is per host and port, and kept across a restart.
  make_service(std::nullopt);
  EXPECT_TRUE(m_server->CheckServer(m_context, "https://home.example:8443").OK);
  // The same certificate on another port of the same host is not covered.
  m_probe.answers["home.example:9443"] = healthy(certificate("SELF", "unknown-issuer"));
  EXPECT_EQ(m_server->CheckServer(m_context, "https://home.example:9443").Problem,
            "unknown-issuer");
}

TEST_F(ServerServiceTest, ATrustedHostPresentingAnotherCertificateIsRefusedNamingBoth) {
  m_probe.answers["home.example:8443"] = healthy(certificate("OLD", "unknown-issuer"));
  ASSERT_TRUE(m_server->SetServer(m_context, "https://home.example:8443", "OLD", false).OK);
  m_changes.clear();
  m_probe.answers["home.example:8443"] = healthy(certificate("NEW", "unknown-issuer"));

  auto check = m_server->CheckServer(m_context, "https://home.example:8443");
  EXPECT_EQ(check.Problem, "changed");
  EXPECT_EQ(check.Fingerprint, "NEW");
  EXPECT_EQ(check.TrustedFingerprint, "OLD");
  // Not even a confirmation of the new fingerprint replaces what was trusted.
  EXPECT_EQ(m_server->SetServer(m_context, "https://home.example:8443", "NEW", false).Problem,
            "changed");
  EXPECT_EQ(m_choice->trusted("home.example:8443")->sha256, "OLD");

  // A certificate the system trusts is no reason to refuse.
  m_probe.answers["home.example:8443"] = healthy(certificate("PUBLIC"));
  EXPECT_TRUE(m_server->CheckServer(m_context, "https://home.example:8443").OK);
}

TEST_F(ServerServiceTest, PlainHttpOffThisMachineIsKeptOnlyWithConsent) {
  m_probe.answers["192.168.1.20:8930"] = healthy();
  m_probe.answers["127.0.0.2:8930"] = healthy();
  EXPECT_TRUE(m_server->SetServer(m_context, "http://127.0.0.2:8930", "", false).OK);
  EXPECT_EQ(m_server->SetServer(m_context, "http://192.168.1.20:8930", "", false).Problem,
            "plain-http");
  EXPECT_EQ(m_server->GetServer(m_context).URL, "http://127.0.0.2:8930");
  EXPECT_TRUE(m_server->SetServer(m_context, "http://192.168.1.20:8930", "", true).OK);
  ServerInfo info = m_server->GetServer(m_context);
  // Encrypted and Loopback describe the kept address itself, both false for a LAN http address.
  EXPECT_FALSE(info.Encrypted);
  EXPECT_FALSE(info.Loopback);
}

// A choice file that fails to parse, or parses but holds an address with a path and a trust entry
// missing its fingerprint, is ignored whole: the build default applies and no trust survives.
TEST_F(ServerServiceTest, AMalformedFileCountsAsNoChoice) {
  ASSERT_TRUE(write_file_atomically(service_choice_file(m_folder.path()), "{not json"));
  make_service(std::nullopt);
  EXPECT_EQ(m_server->GetServer(m_context).Source, "build");
  ASSERT_TRUE(write_file_atomically(
      service_choice_file(m_folder.path()),
      R"({"url": "https://x.example/path", "trustedCertificates": [{"hostAndPort": "x"}]})"));
  make_service(std::nullopt);
  EXPECT_EQ(m_server->GetServer(m_context).Source, "build");
  EXPECT_TRUE(m_choice->trusted_all().empty());
}

}  // namespace
}  // namespace lumeno
