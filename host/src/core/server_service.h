// ServerService: the bound service behind the sign-in page's "服务器设置":
// which task service this host uses, checking a candidate address from the
// host's side (which sees the certificate a page cannot), and keeping a new
// address only once it has answered as a task service.
//
// A certificate the system does not trust is kept only for the fingerprint
// the user confirmed; a host that later presents another certificate is
// refused, naming both fingerprints.
// Plain HTTP off this machine is kept only with the user's explicit consent.
//
// Threading: every member may be called from any thread. The callbacks are
// set once at start-up, before any call.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "core/bridge.h"
#include "core/service_choice.h"
#include "core/service_probe.h"

namespace lumeno {

// The event sent to every window when the address changed, with {"url"}:
// pages forget their session (a token belongs to one service) and reload.
inline constexpr const char* kServiceChangedEvent = "service:changed";

// The address in use, as GetServer answers it.
struct ServerInfo {
  static constexpr const char* kBoundTypeName = "ServerInfo";
  // NOLINTBEGIN(readability-identifier-naming): bound record, spelt as the pages read it
  std::string URL;         // "url"
  std::string Source;      // "source": "environment", "user" or "build"
  std::string DefaultURL;  // "defaultUrl": the build's address
  bool Encrypted = false;  // "encrypted": HTTPS
  bool Loopback = false;   // "loopback": on this machine
  // NOLINTEND(readability-identifier-naming)
};
void to_json(nlohmann::json& out, const ServerInfo& value);

// The verdict on one address, as CheckServer and SetServer answer it.
// Problem (the pages word it):
//   ""               a task service that may be kept as it is
//   "invalid"        not an address (Detail says why)
//   "unreachable"    nothing answered (Detail: the network's error)
//   "not-service"    something answered, but not a task service
//   "unavailable"    a task service whose database is not ready
//   "unknown-issuer", "host-name", "expired", "certificate"
//                    the system does not trust its certificate (Fingerprint)
//   "changed"        a trusted host presents another certificate
//                    (Fingerprint: the new one, TrustedFingerprint: the old)
//   "plain-http"     a task service over HTTP off this machine
//   "environment"    LUMENO_SERVICE_URL decides; nothing can be chosen
struct ServerCheck {
  static constexpr const char* kBoundTypeName = "ServerCheck";
  // NOLINTBEGIN(readability-identifier-naming): bound record, spelt as the pages read it
  bool OK = false;                 // "ok": kept (SetServer) or fit to keep (CheckServer)
  std::string URL;                 // "url": the address as it would be kept
  std::string Problem;             // "problem"
  std::string Detail;              // "detail"
  std::string Fingerprint;         // "fingerprint"
  std::string TrustedFingerprint;  // "trustedFingerprint"
  std::string Version;             // "version": the service's, when it answered
  // NOLINTEND(readability-identifier-naming)
};
void to_json(nlohmann::json& out, const ServerCheck& value);

// True for the problems a confirmed fingerprint may overcome. A changed
// certificate is not one: what was trusted is not replaced from the dialog.
bool is_certificate_problem(const std::string& problem);

class ServerService {
 public:
  // Both must outlive the service.
  ServerService(ServiceChoice& choice, ServiceProbe& probe);

  // Called after the address changed, with the new one (never with a lock held).
  void on_changed(std::function<void(const std::string& url)> handler);
  // Called after a certificate was trusted, before on_changed.
  void on_trusted(std::function<void(const TrustedCertificate&)> handler);

  // Bound operations. The pages call them by these names (the call ids are
  // hashes of them), so they are spelt as the pages spell them.
  // NOLINTBEGIN(readability-identifier-naming)
  ServerInfo GetServer(const CallContext& context);
  ServerCheck CheckServer(const CallContext& context, const std::string& url);
  // Checks `url` again and keeps it when it passes, or when its only problem
  // is one the caller confirmed: the certificate whose fingerprint is
  // `trust_fingerprint`, or plain HTTP with `allow_plain`.
  ServerCheck SetServer(const CallContext& context, const std::string& url,
                        const std::string& trust_fingerprint, bool allow_plain);
  Result<ServerInfo> ResetServer(const CallContext& context);
  // NOLINTEND(readability-identifier-naming)

 private:
  struct Judgement;
  Judgement judge(const std::string& url);
  void announce(const std::string& before);

  ServiceChoice& m_choice;
  ServiceProbe& m_probe;
  std::function<void(const std::string&)> m_on_changed;
  std::function<void(const TrustedCertificate&)> m_on_trusted;
  // One change at a time, so that two dialogs cannot interleave a check and a keep.
  std::mutex m_change_mutex;
};

// Registers ServerService's operations on the bridge.
Result<void> register_server_service(Bridge& bridge, ServerService& server);

}  // namespace lumeno
