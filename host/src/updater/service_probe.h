// The host's check of a task-service address (core/service_probe.h) on
// libcurl and OpenSSL. It completes the TLS handshake whatever the
// certificate, so that it can show the user what was presented and why the
// system does not trust it; nothing but /healthz is sent over such a
// connection, and nothing the user typed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/service_probe.h"

namespace lumeno::updater {

class CurlServiceProbe final : public ServiceProbe {
 public:
  explicit CurlServiceProbe(std::chrono::milliseconds timeout = std::chrono::seconds(8));
  ProbeAnswer get_health(const ServiceOrigin& origin) override;

 private:
  std::chrono::milliseconds m_timeout;
};

// What OpenSSL makes of one PEM certificate presented for `host` (a name or
// an IP literal), given the verification errors its chain had: its
// fingerprints, and the problem ("" when there is none). Exposed for tests.
PeerCertificate describe_certificate(const std::string& pem, const std::string& host,
                                     const std::vector<int>& chain_errors);

}  // namespace lumeno::updater
