/*
 * Checks a service origin by fetching its /healthz over libcurl and, for HTTPS, describing the
 * server's certificate with OpenSSL. get_health sets up one transfer whose write callback keeps a
 * bounded copy of the body. Its TLS context callback points OpenSSL's verification at a Transfer,
 * so every chain error is recorded while the handshake still completes. After the request, the
 * leaf certificate is taken from libcurl's certificate info as PEM. describe_certificate then
 * turns it, the recorded chain errors and the host into fingerprints and a single problem label.
 */
#include "updater/service_probe.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumeno::updater {
namespace {

// At most this many body bytes (16 KiB) are kept; the rest of a longer body is read and dropped.
constexpr std::size_t kMaxBody = 16 * 1024;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// One per get_health call, shared by the write callback and the TLS callbacks through raw
// pointers, so it has to live until curl_easy_perform returns.
struct Transfer {
  std::string body;
  std::vector<int> chain_errors;  // X509_V_ERR_* seen while verifying the chain
};

// Every byte is reported as handled even when it is not stored, because returning less than
// size*count would make libcurl abort the transfer; with 16000 bytes kept and a 1000-byte chunk,
// only 384 are appended.
size_t keep_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  std::size_t room = kMaxBody - std::min(kMaxBody, transfer->body.size());
  transfer->body.append(data, std::min(bytes, room));
  return bytes;
}

// The chain is verified against the system's store (and SSL_CERT_FILE /
// SSL_CERT_DIR, as every OpenSSL program honours them); each error is
// recorded and the handshake goes on, so that the certificate can be shown.
int record_chain_error(int preverified, X509_STORE_CTX* store) {
  // The error list is reached through the SSL object's SSL_CTX app data, which prepare_tls set;
  // each failing check pushes one code, so the same code may appear more than once.
  if (!preverified) {
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ssl) {
      auto* errors = static_cast<std::vector<int>*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
      if (errors) errors->push_back(X509_STORE_CTX_get_error(store));
    }
  }
  // Returning 1 accepts each certificate, so verification failures never end the handshake here.
  return 1;
}

// Runs inside libcurl before the handshake: loads the default trust locations, hands OpenSSL the
// Transfer's error vector, and installs record_chain_error so the chain is checked without
// refusing the connection.
CURLcode prepare_tls(CURL*, void* ssl_context, void* user) {
  auto* context = static_cast<SSL_CTX*>(ssl_context);
  SSL_CTX_set_default_verify_paths(context);
  SSL_CTX_set_app_data(context, &static_cast<Transfer*>(user)->chain_errors);
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, record_chain_error);
  return CURLE_OK;
}

// Uppercase hex pairs joined by colons, e.g. {0xAB, 0x01} gives "AB:01"; zero bytes give "".
std::string hex_colons(const unsigned char* bytes, unsigned int size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    if (i) out += ':';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xf];
  }
  return out;
}

// EVP_EncodeBlock writes 4 characters per 3 started input bytes plus a NUL: a 32-byte digest needs
// 4*11+1 = 45 bytes, and the result is resized to the 44 written.
std::string base64(const unsigned char* bytes, unsigned int size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

// Errors that mean the chain does not lead to a trusted root; describe_certificate reports them
// before any other kind.
bool is_issuer_error(int error) {
  return error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
         error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
         error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
         error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
         error == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE || error == X509_V_ERR_CERT_UNTRUSTED;
}

bool is_time_error(int error) {
  return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID;
}

// The first certificate (the server's own) of CURLINFO_CERTINFO, as PEM.
std::string leaf_pem(CURL* handle) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &info) != CURLE_OK || !info ||
      info->num_of_certs < 1)
    return {};
  // certinfo[0] is the leaf's list of "Name:value" lines; the "Cert:" line holds the PEM text, and
  // substr(5) drops that label.
  for (curl_slist* item = info->certinfo[0]; item; item = item->next) {
    std::string_view line = item->data;
    if (line.starts_with("Cert:")) return std::string(line.substr(5));
  }
  return {};
}

}  // namespace

PeerCertificate describe_certificate(const std::string& pem, const std::string& host,
                                     const std::vector<int>& chain_errors) {
  PeerCertificate out;
  out.pem = pem;
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  std::unique_ptr<X509, X509Deleter> certificate(
      bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // Also reached for the empty PEM that leaf_pem gives when libcurl had no certificate info.
  if (!certificate) {
    out.problem = "certificate";
    return out;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // SHA-256 over the certificate's DER form; sha256 stays empty if hashing fails.
  if (X509_digest(certificate.get(), EVP_sha256(), digest, &size) == 1)
    out.sha256 = hex_colons(digest, size);
  // Of the whole SubjectPublicKeyInfo in DER, as libcurl's pinning and
  // browsers' SPKI lists take it (X509_pubkey_digest covers the key bits only).
  unsigned char* spki = nullptr;
  int spki_size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &spki);
  if (spki_size > 0 &&
      EVP_Digest(spki, static_cast<std::size_t>(spki_size), digest, &size, EVP_sha256(), nullptr))
    out.public_key_sha256 = base64(digest, size);
  // i2d_X509_PUBKEY allocated this buffer because spki started as null.
  OPENSSL_free(spki);

  const bool ip_literal = host.find_first_not_of("0123456789.") == std::string::npos ||
                          host.find(':') != std::string::npos;
  const bool name_matches =
      ip_literal ? X509_check_ip_asc(certificate.get(), host.c_str(), 0) == 1
                 : X509_check_host(certificate.get(), host.c_str(), host.size(), 0, nullptr) == 1;

  // One label only, in this order: an untrusted issuer wins over an expiry, any other chain error
  // over a name mismatch, e.g. {EXPIRED, SELF_SIGNED_IN_CHAIN} gives "unknown-issuer".
  if (std::any_of(chain_errors.begin(), chain_errors.end(), is_issuer_error))
    out.problem = "unknown-issuer";
  else if (std::any_of(chain_errors.begin(), chain_errors.end(), is_time_error))
    out.problem = "expired";
  else if (!chain_errors.empty())
    out.problem = "certificate";
  else if (!name_matches)
    out.problem = "host-name";
  return out;
}

CurlServiceProbe::CurlServiceProbe(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

// reached is set only when an HTTP response arrived; otherwise failure holds the error text.
// certificate is filled only for HTTPS origins.
ProbeAnswer CurlServiceProbe::get_health(const ServiceOrigin& origin) {
  static std::once_flag once;
  // Runs once per process even when several probes start at once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  ProbeAnswer answer;
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) {
    answer.failure = "无法创建 HTTP 客户端";
    return answer;
  }
  Transfer transfer;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string url = origin.to_string() + "/healthz";
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx from /healthz is answered with its own status.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy string makes libcurl use no proxy, including one named in the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Each probe opens a fresh connection, so the handshake, and with it chain_errors, happens on
  // every call.
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  // The same limit bounds the connect step and the whole transfer (8 seconds by default).
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeout.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  if (origin.https()) {
    // Verified by prepare_tls's store instead, so that an untrusted
    // certificate is described rather than only refused.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, prepare_tls);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &transfer);
  }
  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    // libcurl's error buffer holds the more detailed text; the generic code description is used
    // only when it stayed empty.
    answer.failure = error_text[0] ? error_text : curl_easy_strerror(code);
    return answer;
  }
  answer.reached = true;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(transfer.body);
  if (origin.https()) {
    std::string pem = leaf_pem(h);
    answer.certificate = describe_certificate(pem, origin.host, transfer.chain_errors);
  }
  return answer;
}

}  // namespace lumeno::updater
