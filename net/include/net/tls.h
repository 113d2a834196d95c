#pragma once

// The server's TLS settings: a certificate (with its chain) and its private
// key, read from PEM files. TLS 1.2 and 1.3 only, forward-secret AEAD
// ciphers for 1.2, ALPN http/1.1, and session resumption. A context is
// built whole or not at all, so that a reload that fails leaves the server
// with the one it had.

#include <memory>
#include <string>

namespace lumeno::net {

class TlsContext;  // opaque: what new connections handshake with

struct TlsLoad {
  std::shared_ptr<TlsContext> context;  // null when the files are unusable
  std::string error;                    // one line naming the file and the reason
};

TlsLoad load_tls(const std::string& certificate_file, const std::string& key_file);

}  // namespace lumeno::net
