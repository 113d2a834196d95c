// A TLS client for tests on real sockets (Asio's OpenSSL stream), and a
// test CA with certificates for it made by the `openssl` command at run
// time. Shared by the tests of the HTTP layer and of the service.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumeno::test_clients {

namespace tls_detail {
namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A test CA and leaf certificates signed by it, in a temporary folder.
class TestPki {
 public:
  TestPki() {
    m_dir = fs::temp_directory_path() /
            ("lumeno-tls-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    fs::create_directories(m_dir);
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -keyout ca.key -out ca.pem -subj '/CN=Lumeno test CA'");
    leaf("first", "localhost");
    leaf("second", "localhost");
    leaf("elsewhere", "other.example");
    std::ofstream(m_dir / "not-pem.pem") << "this is not a certificate\n";
  }
  ~TestPki() {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  std::string cert(const std::string& name) const { return (m_dir / (name + ".pem")).string(); }
  std::string key(const std::string& name) const { return (m_dir / (name + ".key")).string(); }
  std::string ca() const { return cert("ca"); }
  bool ok() const { return m_ok; }

 private:
  // A leaf named `name` (its organisation, to tell them apart) for `host`.
  void leaf(const std::string& name, const std::string& host) {
    std::ofstream(m_dir / (name + ".ext")) << "subjectAltName=DNS:" << host << "\n";
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name +
        ".key -out " + name + ".csr -subj '/O=" + name + "/CN=" + host + "'");
    run("openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2" +
        " -extfile " + name + ".ext -out " + name + ".pem");
  }
  void run(const std::string& command) {
    std::string line = "cd '" + m_dir.string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) m_ok = false;
  }
  fs::path m_dir;
  bool m_ok = true;
};

inline const TestPki& pki() {
  static TestPki instance;
  return instance;
}

// What a client connection saw.
struct Seen {
  bool handshake = false;
  std::string organisation;  // of the server's certificate
  std::string alpn;
  bool resumed = false;
};

// A blocking TLS client on one connection.
class TlsClient {
 public:
  explicit TlsClient(ssl::context& context) : m_stream(m_io, context) {}

  // Connects to 127.0.0.1:port, from `source` when given (another address
  // of 127/8, which Linux routes to the loopback device: a second client
  // as far as the server can tell), and handshakes for `host_name`.
  Seen connect(int port, const std::string& host_name, SSL_SESSION* session = nullptr,
               const std::string& source = "") {
    Seen seen;
    boost::system::error_code ec;
    if (!source.empty()) {
      auto& socket = m_stream.next_layer().socket();
      socket.open(asio::ip::tcp::v4(), ec);
      if (!ec) socket.bind({asio::ip::make_address(source, ec), 0}, ec);
      if (ec) return seen;
    }
    m_stream.next_layer().connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                                          static_cast<unsigned short>(port)),
                                  ec);
    if (ec) return seen;
    SSL* native = m_stream.native_handle();
    SSL_set_tlsext_host_name(native, host_name.c_str());
    SSL_set1_host(native, host_name.c_str());
    SSL_set_alpn_protos(native, reinterpret_cast<const unsigned char*>(m_alpn.data()),
                        static_cast<unsigned int>(m_alpn.size()));
    if (session) SSL_set_session(native, session);
    m_stream.next_layer().expires_after(5s);
    m_stream.handshake(ssl::stream_base::client, ec);
    if (ec) return seen;
    seen.handshake = true;
    seen.resumed = SSL_session_reused(native) == 1;
    const unsigned char* alpn = nullptr;
    unsigned int alpn_length = 0;
    SSL_get0_alpn_selected(native, &alpn, &alpn_length);
    seen.alpn.assign(reinterpret_cast<const char*>(alpn), alpn_length);
    if (X509* peer = SSL_get1_peer_certificate(native)) {
      char text[256] = {};
      X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_organizationName, text,
                                sizeof text);
      seen.organisation = text;
      X509_free(peer);
    }
    return seen;
  }

  ~TlsClient() {
    // Ends as if shut down properly, without waiting on the server: OpenSSL
    // would otherwise take the session for a broken one, not to resume.
    SSL_set_shutdown(m_stream.native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  }
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  using Reply = bhttp::response<bhttp::string_body>;

  // Sends `request` on this connection, kept alive (Host: localhost unless
  // it names one); the reply, or nullopt when there was none.
  std::optional<Reply> send(bhttp::request<bhttp::string_body> request) {
    if (request.find(bhttp::field::host) == request.end())
      request.set(bhttp::field::host, "localhost");
    request.prepare_payload();
    boost::system::error_code ec;
    m_stream.next_layer().expires_after(5s);
    bhttp::write(m_stream, request, ec);
    if (ec) return std::nullopt;
    Reply response;
    bhttp::read(m_stream, m_buffer, response, ec);
    if (ec) return std::nullopt;
    return response;
  }

  std::optional<Reply> get(const std::string& path = "/ping") {
    return send({bhttp::verb::get, path, 11});
  }

  // POST of a JSON `body` with `fields` added.
  std::optional<Reply> post(const std::string& path, const std::string& body,
                            const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    bhttp::request<bhttp::string_body> request{bhttp::verb::post, path, 11};
    request.set(bhttp::field::content_type, "application/json");
    for (const auto& [name, value] : fields) request.insert(name, value);
    request.body() = body;
    return send(std::move(request));
  }

  // The protocols offered through ALPN, in order of preference; by default
  // h2 and then http/1.1, which a server of HTTP/1.1 alone must pick.
  void offer(const std::vector<std::string>& protocols) {
    m_alpn.clear();
    for (const auto& protocol : protocols) m_alpn += static_cast<char>(protocol.size()) + protocol;
  }

  SSL* native() { return m_stream.native_handle(); }

 private:
  asio::io_context m_io;
  beast::ssl_stream<beast::tcp_stream> m_stream;
  beast::flat_buffer m_buffer;
  std::string m_alpn = std::string("\x02h2\x08http/1.1");
};

// A client context that trusts the test CA and checks the peer.
inline std::unique_ptr<ssl::context> client_context(int min_version = 0, int max_version = 0) {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = context->native_handle();
  // Let the client offer the old versions itself, so that refusing them is
  // the server's doing.
  SSL_CTX_set_security_level(native, 0);
  SSL_CTX_set_cipher_list(native, "DEFAULT:@SECLEVEL=0");
  SSL_CTX_set_min_proto_version(native, min_version);
  SSL_CTX_set_max_proto_version(native, max_version);
  context->load_verify_file(pki().ca());
  context->set_verify_mode(ssl::verify_peer);
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_CLIENT);
  return context;
}

}  // namespace tls_detail

using tls_detail::client_context;
using tls_detail::pki;
using tls_detail::Seen;
using tls_detail::TestPki;
using tls_detail::TlsClient;

}  // namespace lumeno::test_clients
