#pragma once

// The TLS context behind net/tls.h, for the server's own sources.

#include <boost/asio/ssl/context.hpp>

#include "net/tls.h"

namespace lumeno::net {

class TlsContext {
 public:
  TlsContext() : ssl(boost::asio::ssl::context::tls_server) {}
  boost::asio::ssl::context ssl;
};

}  // namespace lumeno::net
