// The HTTP layer over TLS with a real TLS client (Asio's OpenSSL stream):
// which protocol versions it takes, that a client checking the host name
// trusts it only under its own name, resumption, a certificate swapped
// while keep-alive connections go on, files that cannot serve, and a client
// that never finishes its handshake. The test CA and certificates are made
// by the `openssl` command at run time.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/tls.h"
#include "raw_client.h"
#include "server_fixture.h"
#include "tls_client.h"

namespace lumeno::net {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using namespace std::chrono_literals;
using test_clients::client_context;
using test_clients::pki;
using test_clients::Seen;
using test_clients::TlsClient;

class TlsTest : public ServerTest {
 protected:
  void SetUp() override { ASSERT_TRUE(pki().ok()) << "the openssl command failed"; }

  void start(const std::string& name, ServerLimits limits = {}) {
    ServerTest::start(limits, load(name));
  }
  static std::shared_ptr<TlsContext> load(const std::string& name) {
    auto loaded = load_tls(pki().cert(name), pki().key(name));
    EXPECT_TRUE(loaded.context) << loaded.error;
    return loaded.context;
  }
};

TEST_F(TlsTest, TakesTls12And13OnlyAndAnswersWithHsts) {
  struct Case {
    const char* name;
    int version;
    bool accepted;
  };
  const Case cases[] = {
      {"TLS 1.0", TLS1_VERSION, false},
      {"TLS 1.1", TLS1_1_VERSION, false},
      {"TLS 1.2", TLS1_2_VERSION, true},
      {"TLS 1.3", TLS1_3_VERSION, true},
  };
  start("first");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = client_context(c.version, c.version);
    TlsClient client(*context);
    Seen seen = client.connect(m_port, "localhost");
    EXPECT_EQ(seen.handshake, c.accepted);
    if (!seen.handshake) continue;
    EXPECT_EQ(SSL_version(client.native()), c.version);
    EXPECT_EQ(seen.alpn, "http/1.1");
    auto reply = client.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body(), "pong");
    EXPECT_EQ((*reply)[bhttp::field::strict_transport_security], "max-age=31536000");
  }
}

TEST_F(TlsTest, AClientCheckingTheHostNameTrustsOnlyACertificateForIt) {
  struct Case {
    const char* certificate;
    bool trusted;
  };
  const Case cases[] = {{"first", true}, {"elsewhere", false}};
  start("first");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.certificate);
    m_server->set_tls(load(c.certificate));
    auto context = client_context();
    TlsClient client(*context);
    EXPECT_EQ(client.connect(m_port, "localhost").handshake, c.trusted);
  }
}

TEST_F(TlsTest, ResumesASession) {
  start("first");
  // TLS 1.2, where the session is there as soon as the handshake ends.
  auto context = client_context(TLS1_2_VERSION, TLS1_2_VERSION);
  SSL_SESSION* session = nullptr;
  {
    TlsClient first(*context);
    ASSERT_TRUE(first.connect(m_port, "localhost").handshake);
    session = SSL_get1_session(first.native());
  }
  ASSERT_NE(session, nullptr);
  TlsClient second(*context);
  Seen seen = second.connect(m_port, "localhost", session);
  SSL_SESSION_free(session);
  EXPECT_TRUE(seen.handshake);
  EXPECT_TRUE(seen.resumed);
}

TEST_F(TlsTest, ANewCertificateServesNewConnectionsWhileOpenOnesGoOn) {
  start("first");
  auto context = client_context();
  TlsClient before(*context);
  ASSERT_EQ(before.connect(m_port, "localhost").organisation, "first");
  ASSERT_TRUE(before.get());

  m_server->set_tls(load("second"));
  TlsClient after(*context);
  EXPECT_EQ(after.connect(m_port, "localhost").organisation, "second");
  EXPECT_TRUE(after.get());
  // The connection that began before goes on with what it had.
  auto reply = before.get();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), "pong");
}

TEST_F(TlsTest, UnusableFilesAreRefusedNamingTheFileAndWhy) {
  struct Case {
    const char* name;
    std::string certificate, key;
    std::string named;   // the file the error names
    std::string reason;  // part of the reason
  };
  const auto& p = pki();
  const Case cases[] = {
      {"missing certificate", p.cert("absent"), p.key("first"), p.cert("absent"), "No such file"},
      {"missing key", p.cert("first"), p.key("absent"), p.key("absent"), "No such file"},
      {"not a certificate", p.cert("not-pem"), p.key("first"), p.cert("not-pem"), ""},
      {"key of another certificate", p.cert("first"), p.key("second"), p.key("second"),
       "does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_tls(c.certificate, c.key);
    EXPECT_FALSE(loaded.context);
    EXPECT_NE(loaded.error.find(c.named), std::string::npos) << loaded.error;
    EXPECT_NE(loaded.error.find(c.reason), std::string::npos) << loaded.error;
    EXPECT_EQ(loaded.error.find('\n'), std::string::npos) << loaded.error;
  }
}

TEST_F(TlsTest, AClientThatNeverFinishesTheHandshakeIsClosedAtTheDeadline) {
  ServerLimits limits;
  limits.request_deadline = 300ms;
  start("first", limits);
  struct Case {
    const char* name;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"a partial record", std::string("\x16\x03\x01\x02\x00\x01", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_clients::RawClient stalled(m_port);
    ASSERT_TRUE(stalled.ok());
    if (!c.sent.empty()) stalled.send(c.sent);
    // Meanwhile the server's one I/O thread serves others.
    auto context = client_context();
    TlsClient other(*context);
    EXPECT_TRUE(other.connect(m_port, "localhost").handshake);
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(stalled.read_to_end(10s));
  }
}

}  // namespace
}  // namespace lumeno::net
