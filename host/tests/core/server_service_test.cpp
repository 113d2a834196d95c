#include "core/server_service.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/atomic_file.h"
#include "core/fakes.h"

namespace lumeno {
namespace {

using testing::TempFolder;

constexpr const char* kHealthy = R"({"status": "ok", "version": "1.0.4", "database": "ok"})";

PeerCertificate certificate(const std::string& sha256, const std::string& problem = "") {
  return {sha256, "key-of-" + sha256, "-----BEGIN CERTIFICATE-----\n" + sha256, problem};
}

// Answers per "host:port"; anything else is unreachable.
class FakeProbe final : public ServiceProbe {
 public:
  ProbeAnswer get_health(const ServiceOrigin& origin) override {
    asked.push_back(origin.to_string());
    auto found = answers.find(origin.host_and_port());
    if (found != answers.end()) return found->second;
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

  void make_service(std::optional<std::string> environment) {
    server.reset();
    choice = std::make_unique<ServiceChoice>(service_choice_file(folder.path()),
                                             "http://127.0.0.1:8930", std::move(environment));
    choice->load();
    server = std::make_unique<ServerService>(*choice, probe);
    server->on_changed([this](const std::string& url) { changes.push_back(url); });
    server->on_trusted([this](const TrustedCertificate& c) { trusted.push_back(c); });
  }

  TempFolder folder;
  FakeProbe probe;
  std::unique_ptr<ServiceChoice> choice;
  std::unique_ptr<ServerService> server;
  std::vector<std::string> changes;
  std::vector<TrustedCertificate> trusted;
  CallContext context{"main"};
};

TEST_F(ServerServiceTest, TheBuildsAddressHoldsUntilTheUserChoosesAndTheChoiceSurvivesARestart) {
  EXPECT_EQ(server->GetServer(context).URL, "http://127.0.0.1:8930");
  EXPECT_EQ(server->GetServer(context).Source, "build");
  probe.answers["tasks.example.com:443"] = healthy(certificate("AA"));

  auto kept = server->SetServer(context, " https://Tasks.example.com/ ", "", false);
  EXPECT_TRUE(kept.OK) << kept.Problem;
  EXPECT_EQ(kept.URL, "https://tasks.example.com");
  EXPECT_EQ(kept.Version, "1.0.4");
  EXPECT_EQ(changes, std::vector<std::string>{"https://tasks.example.com"});

  make_service(std::nullopt);
  ServerInfo info = server->GetServer(context);
  EXPECT_EQ(info.URL, "https://tasks.example.com");
  EXPECT_EQ(info.Source, "user");
  EXPECT_EQ(info.DefaultURL, "http://127.0.0.1:8930");
  EXPECT_TRUE(info.Encrypted);

  auto reset = server->ResetServer(context);
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->URL, "http://127.0.0.1:8930");
  EXPECT_EQ(reset->Source, "build");
  EXPECT_EQ(changes.back(), "http://127.0.0.1:8930");
}

TEST_F(ServerServiceTest, TheEnvironmentWinsAndNothingCanBeChosenOverIt) {
  probe.answers["tasks.example.com:443"] = healthy(certificate("AA"));
  ASSERT_TRUE(server->SetServer(context, "https://tasks.example.com", "", false).OK);
  make_service("http://127.0.0.1:9/");
  EXPECT_EQ(server->GetServer(context).URL, "http://127.0.0.1:9");
  EXPECT_EQ(server->GetServer(context).Source, "environment");
  EXPECT_EQ(server->SetServer(context, "https://tasks.example.com", "", false).Problem,
            "environment");
  EXPECT_FALSE(server->ResetServer(context));
}

TEST_F(ServerServiceTest, AnAddressThatIsNotATaskServiceIsNotKeptAndSaysWhy) {
  probe.answers["web.example.com:443"] = {true, "", certificate("AA"), 200, "<html></html>"};
  probe.answers["json.example.com:443"] = {true, "", certificate("AA"), 200, R"({"status":"ok"})"};
  probe.answers["down.example.com:443"] = {
      true, "", certificate("AA"), 503,
      R"({"status":"unavailable","version":"1","database":"unavailable"})"};
  const std::pair<const char*, const char*> cases[] = {
      {"https://web.example.com", "not-service"},    {"https://json.example.com", "not-service"},
      {"https://down.example.com", "unavailable"},   {"https://nobody.example.com", "unreachable"},
      {"https://nobody.example.com/web", "invalid"},
  };
  for (const auto& [url, problem] : cases) {
    auto check = server->SetServer(context, url, "", false);
    EXPECT_FALSE(check.OK) << url;
    EXPECT_EQ(check.Problem, problem) << url;
  }
  EXPECT_EQ(server->CheckServer(context, "https://nobody.example.com").Detail,
            "Connection refused");
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(server->GetServer(context).URL, "http://127.0.0.1:8930");
}

TEST_F(ServerServiceTest, AnUntrustedCertificateIsKeptOnlyForTheFingerprintTheUserConfirmed) {
  probe.answers["home.example:8443"] = healthy(certificate("SELF", "unknown-issuer"));
  auto check = server->CheckServer(context, "https://home.example:8443");
  EXPECT_FALSE(check.OK);
  EXPECT_EQ(check.Problem, "unknown-issuer");
  EXPECT_EQ(check.Fingerprint, "SELF");

  EXPECT_EQ(server->SetServer(context, "https://home.example:8443", "", false).Problem,
            "unknown-issuer");
  EXPECT_EQ(server->SetServer(context, "https://home.example:8443", "OTHER", false).Problem,
            "unknown-issuer");
  EXPECT_TRUE(trusted.empty());

  EXPECT_TRUE(server->SetServer(context, "https://home.example:8443", "SELF", false).OK);
  ASSERT_EQ(trusted.size(), 1u);
  EXPECT_EQ(trusted[0].host_and_port, "home.example:8443");
  EXPECT_EQ(trusted[0].host(), "home.example");
  EXPECT_EQ(trusted[0].public_key_sha256, "key-of-SELF");
  EXPECT_TRUE(server->CheckServer(context, "https://home.example:8443").OK);

  // Trust is per host and port, and kept across a restart.
  make_service(std::nullopt);
  EXPECT_TRUE(server->CheckServer(context, "https://home.example:8443").OK);
  probe.answers["home.example:9443"] = healthy(certificate("SELF", "unknown-issuer"));
  EXPECT_EQ(server->CheckServer(context, "https://home.example:9443").Problem, "unknown-issuer");
}

TEST_F(ServerServiceTest, ATrustedHostPresentingAnotherCertificateIsRefusedNamingBoth) {
  probe.answers["home.example:8443"] = healthy(certificate("OLD", "unknown-issuer"));
  ASSERT_TRUE(server->SetServer(context, "https://home.example:8443", "OLD", false).OK);
  changes.clear();
  probe.answers["home.example:8443"] = healthy(certificate("NEW", "unknown-issuer"));

  auto check = server->CheckServer(context, "https://home.example:8443");
  EXPECT_EQ(check.Problem, "changed");
  EXPECT_EQ(check.Fingerprint, "NEW");
  EXPECT_EQ(check.TrustedFingerprint, "OLD");
  // Not even a confirmation of the new fingerprint replaces what was trusted.
  EXPECT_EQ(server->SetServer(context, "https://home.example:8443", "NEW", false).Problem,
            "changed");
  EXPECT_EQ(choice->trusted("home.example:8443")->sha256, "OLD");

  // A certificate the system trusts is no reason to refuse.
  probe.answers["home.example:8443"] = healthy(certificate("PUBLIC"));
  EXPECT_TRUE(server->CheckServer(context, "https://home.example:8443").OK);
}

TEST_F(ServerServiceTest, PlainHttpOffThisMachineIsKeptOnlyWithConsent) {
  probe.answers["192.168.1.20:8930"] = healthy();
  probe.answers["127.0.0.2:8930"] = healthy();
  EXPECT_TRUE(server->SetServer(context, "http://127.0.0.2:8930", "", false).OK);
  EXPECT_EQ(server->SetServer(context, "http://192.168.1.20:8930", "", false).Problem,
            "plain-http");
  EXPECT_EQ(server->GetServer(context).URL, "http://127.0.0.2:8930");
  EXPECT_TRUE(server->SetServer(context, "http://192.168.1.20:8930", "", true).OK);
  ServerInfo info = server->GetServer(context);
  EXPECT_FALSE(info.Encrypted);
  EXPECT_FALSE(info.Loopback);
}

TEST_F(ServerServiceTest, AMalformedFileCountsAsNoChoice) {
  ASSERT_TRUE(write_file_atomically(service_choice_file(folder.path()), "{not json"));
  make_service(std::nullopt);
  EXPECT_EQ(server->GetServer(context).Source, "build");
  ASSERT_TRUE(write_file_atomically(
      service_choice_file(folder.path()),
      R"({"url": "https://x.example/path", "trustedCertificates": [{"hostAndPort": "x"}]})"));
  make_service(std::nullopt);
  EXPECT_EQ(server->GetServer(context).Source, "build");
  EXPECT_TRUE(choice->trusted_all().empty());
}

}  // namespace
}  // namespace lumeno
