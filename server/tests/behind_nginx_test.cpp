// The service behind a real nginx set up by the site file the package ships
// (packaging/nginx/lumeno-server.conf), with only what differs on a test
// machine changed: its ports and its certificate. nginx ends TLS and passes
// each client's address; the service trusts nginx's address alone, so the
// sign-in throttle counts every client apart.
//
// Through nginx every connection reaches the service from 127.0.0.1, so the
// clients connect to nginx from 127.0.0.2 and 127.0.0.3 (Linux routes the
// whole of 127/8 to the loopback device): two addresses as nginx sees them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "raw_client.h"
#include "service_fixture.h"
#include "tls_client.h"

namespace lumeno::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_clients::pki;
using test_clients::TlsClient;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The nginx program, also where PATH leaves out the system's folders.
std::string find_nginx() {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::istringstream folders(path + ":/usr/sbin:/sbin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    auto candidate = fs::path(folder) / "nginx";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// A port free now on 127.0.0.1, for a program that must be told its port.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class BehindNginxTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The site passes requests to the service in plain HTTP on the loopback
    // address, and nginx's address is the one proxy the service believes.
    stop();
    m_config.tls_certificate.clear();
    m_config.tls_key.clear();
    m_config.trusted_proxies = {"127.0.0.1/32"};
    start();
    ASSERT_TRUE(pki().ok()) << "the openssl command could not make the test certificates";
    start_nginx();
  }

  void TearDown() override {
    if (m_nginx > 0) {
      ::kill(m_nginx, SIGTERM);
      ::waitpid(m_nginx, nullptr, 0);
    }
    ServiceTest::TearDown();
  }

  // The shipped site with each piece that differs here replaced. Every
  // piece must be found once, so that a change to the file that this test
  // would no longer follow fails here rather than passing untested.
  std::string render_site() {
    struct Substitution {
      std::string from, to;
    };
    const Substitution substitutions[] = {
        // A test machine may have no IPv6; the IPv4 listeners stand for them.
        {"    listen [::]:80;\n", ""},
        {"    listen [::]:443 ssl http2;\n", ""},
        {"listen 80;", "listen 127.0.0.1:" + std::to_string(m_http_port) + ";"},
        {"listen 443 ssl http2;",
         "listen 127.0.0.1:" + std::to_string(m_https_port) + " ssl http2;"},
        {"/etc/letsencrypt/live/tasks.example.org/fullchain.pem", pki().cert("first")},
        {"/etc/letsencrypt/live/tasks.example.org/privkey.pem", pki().key("first")},
        {"proxy_pass http://127.0.0.1:8930;",
         "proxy_pass http://127.0.0.1:" + std::to_string(m_port) + ";"},
    };
    std::string site = read_file(LUMENO_NGINX_SITE);
    EXPECT_FALSE(site.empty()) << LUMENO_NGINX_SITE;
    for (const auto& s : substitutions) {
      auto at = site.find(s.from);
      if (at == std::string::npos || site.find(s.from, at + 1) != std::string::npos) {
        ADD_FAILURE() << LUMENO_NGINX_SITE << " no longer holds \"" << s.from << "\" once";
        continue;
      }
      site.replace(at, s.from.size(), s.to);
    }
    return site;
  }

  // nginx of its own: its prefix, configuration, pid file, logs and
  // temporary files in the test's folder, on ports chosen now, stopped by
  // its pid.
  void start_nginx() {
    std::string nginx = find_nginx();
    ASSERT_FALSE(nginx.empty()) << "nginx is not installed (Debian: nginx; make deps)";
    fs::path dir = m_dir / "nginx";
    fs::create_directories(dir / "temp");
    m_http_port = free_port();
    m_https_port = free_port();
    ASSERT_GT(m_http_port, 0);
    ASSERT_GT(m_https_port, 0);
    std::ofstream(dir / "lumeno-server.conf") << render_site();
    ASSERT_FALSE(HasFailure());
    const std::string d = dir.string();
    // The frame the site goes into: everything nginx writes stays in `dir`.
    std::string config = R"(daemon off;
worker_processes 1;
pid @DIR@/nginx.pid;
error_log @DIR@/error.log warn;
events { worker_connections 64; }
http {
  access_log @DIR@/access.log;
  client_body_temp_path @DIR@/temp/body;
  proxy_temp_path @DIR@/temp/proxy;
  fastcgi_temp_path @DIR@/temp/fastcgi;
  uwsgi_temp_path @DIR@/temp/uwsgi;
  scgi_temp_path @DIR@/temp/scgi;
  include @DIR@/lumeno-server.conf;
}
)";
    for (auto at = config.find("@DIR@"); at != std::string::npos; at = config.find("@DIR@", at))
      config.replace(at, 5, d);
    std::ofstream(dir / "nginx.conf") << config;
    // Spawned, not forked: the service's threads run in this process.
    std::vector<std::string> args = {"nginx",          "-p", d, "-e", d + "/error.log", "-c",
                                     d + "/nginx.conf"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int spawned = posix_spawn(&m_nginx, nginx.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) m_nginx = -1;
    ASSERT_GT(m_nginx, 0) << "cannot start " << nginx << ": " << std::strerror(spawned);
    // Ready once its TLS port accepts; gone early means it refused the site.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(m_nginx, nullptr, WNOHANG) == m_nginx) {
        m_nginx = -1;
        FAIL() << "nginx stopped at start: " << read_file(dir / "stderr.log")
               << read_file(dir / "error.log");
      }
      if (test_clients::RawClient(m_https_port).ok()) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "nginx did not listen on " << m_https_port << ": " << read_file(dir / "error.log");
  }

  // A sign-in through nginx over TLS from `source`; the reply or nullopt.
  std::optional<TlsClient::Reply> sign_in_from(const std::string& source,
                                               const std::string& nickname,
                                               const std::string& password,
                                               const Fields& fields = {}) {
    auto context = test_clients::client_context();
    TlsClient client(*context);
    client.offer({"http/1.1"});  // the site speaks h2 too, which this client does not
    if (!client.connect(m_https_port, "localhost", nullptr, source).handshake) {
      ADD_FAILURE() << "no TLS connection to nginx from " << source;
      return std::nullopt;
    }
    json body = {{"nickname", nickname}, {"password", password}};
    return client.post("/web/login", body.dump(), fields);
  }

  pid_t m_nginx = -1;
  int m_http_port = 0;
  int m_https_port = 0;
};

TEST_F(BehindNginxTest, ThrottlingOneClientLeavesAnotherFreeToSignIn) {
  sign_up("alice");
  // Failures for names that do not exist: only the address's count can
  // hold the client back, not an account's.
  for (int i = 0; i < m_config.login_failures_per_address; ++i) {
    auto reply = sign_in_from("127.0.0.2", "nobody" + std::to_string(i), "wrong");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->result_int(), 200) << "a failed sign-in answers 200 without a user";
  }
  struct Case {
    const char* name;
    const char* source;
    Fields fields;
    int status;
  };
  const Case cases[] = {
      {"the throttled client", "127.0.0.2", {}, 429},
      // nginx appends the address it saw, and the service takes the last.
      {"the throttled client naming another address",
       "127.0.0.2",
       {{"X-Forwarded-For", "203.0.113.9"}},
       429},
      {"another client", "127.0.0.3", {}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = sign_in_from(c.source, "alice", "secret1", c.fields);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result_int(), c.status) << reply->body();
    json body = json::parse(reply->body(), nullptr, false);
    EXPECT_EQ(body.is_object() && body["data"].is_object(), c.status == 200) << reply->body();
  }
}

TEST_F(BehindNginxTest, TheSiteSendsPlainHttpToHttpsAndMarksItsRepliesHsts) {
  auto context = test_clients::client_context();
  TlsClient client(*context);
  client.offer({"http/1.1"});
  ASSERT_TRUE(client.connect(m_https_port, "localhost").handshake);
  auto health = client.get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->result_int(), 200);
  EXPECT_EQ(json::parse(health->body(), nullptr, false)["status"], "ok") << health->body();
  EXPECT_EQ(health->count(boost::beast::http::field::strict_transport_security), 1u);
  EXPECT_EQ((*health)[boost::beast::http::field::strict_transport_security], "max-age=31536000");

  test_clients::RawClient plain(m_http_port);
  plain.send("GET /web/getTasks?pageNum=2 HTTP/1.1\r\nHost: tasks.example.org\r\n\r\n");
  EXPECT_TRUE(plain.read_until("\r\n\r\n", 10s));
  EXPECT_EQ(plain.received().rfind("HTTP/1.1 308", 0), 0u) << plain.received();
  EXPECT_NE(plain.received().find("Location: https://tasks.example.org/web/getTasks?pageNum=2\r\n"),
            std::string::npos)
      << plain.received();
}

}  // namespace
}  // namespace lumeno::testing
