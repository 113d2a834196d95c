#include "net/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tls_context.h"

namespace lumeno::net {
namespace {

// Forward-secret AEAD suites for TLS 1.2 (TLS 1.3 has only such suites).
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Binds resumed sessions to this service.
constexpr unsigned char kSessionContext[] = "lumeno";

// OpenSSL's reason for the last failure, and the queue emptied.
std::string openssl_reason() {
  const char* text = ERR_reason_error_string(ERR_peek_last_error());
  std::string reason = text ? text : "unknown error";
  ERR_clear_error();
  return reason;
}

// Empty when the file can be read; else why not.
std::string unreadable(const std::string& file) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (!stream) return std::strerror(errno);
  std::fclose(stream);
  return {};
}

int select_http11(SSL*, const unsigned char** out, unsigned char* out_length,
                  const unsigned char* offered, unsigned int offered_length, void*) {
  static constexpr unsigned char kHttp11[] = "\x08http/1.1";
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, out_length, kHttp11, sizeof kHttp11 - 1, offered,
                            offered_length) != OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_ALERT_FATAL;  // a client that speaks only something else
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

TlsLoad load_tls(const std::string& certificate_file, const std::string& key_file) {
  TlsLoad load;
  if (auto why = unreadable(certificate_file); !why.empty()) {
    load.error = "certificate " + certificate_file + ": " + why;
    return load;
  }
  if (auto why = unreadable(key_file); !why.empty()) {
    load.error = "key " + key_file + ": " + why;
    return load;
  }
  ERR_clear_error();
  auto context = std::make_shared<TlsContext>();
  SSL_CTX* ctx = context->ssl.native_handle();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(
      ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_cipher_list(ctx, kTls12Ciphers);
  SSL_CTX_set_alpn_select_cb(ctx, select_http11, nullptr);
  // Resumption: a server-side session cache, and tickets (OpenSSL's default,
  // keyed per context, so a reload starts them afresh).
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
  SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);

  if (SSL_CTX_use_certificate_chain_file(ctx, certificate_file.c_str()) != 1) {
    load.error = "certificate " + certificate_file + ": " + openssl_reason();
    return load;
  }
  // OpenSSL checks the key against the certificate as it loads it.
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    std::string reason = openssl_reason();
    if (reason != "key values mismatch") {
      load.error = "key " + key_file + ": " + reason;
      return load;
    }
    ERR_clear_error();
    load.error = "key " + key_file + ": does not match the certificate " + certificate_file;
    return load;
  }
  load.context = std::move(context);
  return load;
}

}  // namespace lumeno::net
