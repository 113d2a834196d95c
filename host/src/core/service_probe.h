// What the host asks of the network to learn whether an address is a task
// service: one GET of /healthz, reporting the server's certificate as it was
// presented, trusted by the system or not. The updater's HTTP client
// implements it (updater/service_probe.h); unit tests use a fake.
#pragma once

#include <optional>
#include <string>

#include "core/service_origin.h"

namespace lumeno {

struct PeerCertificate {
  std::string sha256;             // of the DER form, "AB:CD:…"
  std::string public_key_sha256;  // of the SubjectPublicKeyInfo, Base64
  std::string pem;
  // Why the system does not trust it for this host, empty when it does:
  // "unknown-issuer", "host-name", "expired" or "certificate" (any other).
  std::string problem;
};

struct ProbeAnswer {
  // An HTTP answer arrived (over TLS whatever the certificate was).
  bool reached = false;
  std::string failure;  // why not, when !reached
  std::optional<PeerCertificate> certificate;
  long status = 0;
  std::string body;  // at most a few KiB
};

class ServiceProbe {
 public:
  virtual ~ServiceProbe() = default;
  // GET origin + "/healthz". May block for a few seconds; call from a worker thread.
  virtual ProbeAnswer get_health(const ServiceOrigin& origin) = 0;
};

}  // namespace lumeno
