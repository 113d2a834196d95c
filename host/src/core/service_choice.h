// Which task service this host talks to, and the certificates the user has
// chosen to trust. The address is, in this order: LUMENO_SERVICE_URL from the
// environment (tests, packaging), else the user's choice kept in service.json
// in the local data folder, else the build's default. Every window, the
// widgets, the updater, the pet's models and browser mode read it here.
//
// The file is written whole and atomically on every change, like the widget
// state file; an unreadable or malformed file counts as no choice and no
// trust (and is logged), never as a reason not to start.
//
// Threading: every member may be called from any thread; one mutex guards
// the record and each save.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/service_origin.h"

namespace lumeno {

// A certificate the user confirmed for one host and port although the
// system does not trust it.
struct TrustedCertificate {
  std::string host_and_port;      // "host:port" (ServiceOrigin::host_and_port)
  std::string sha256;             // the certificate's SHA-256, "AB:CD:…" as shown to the user
  std::string public_key_sha256;  // SHA-256 of its public key (SubjectPublicKeyInfo), Base64
  std::string pem;                // the certificate itself, for the web views' allowance

  // The host alone, without brackets or port.
  std::string host() const;

  bool operator==(const TrustedCertificate&) const = default;
};

enum class ServiceSource { Environment, User, Build };
// "environment", "user", "build": the names the pages read.
const char* source_name(ServiceSource source);

struct CurrentService {
  std::string url;  // without a trailing "/"
  ServiceSource source = ServiceSource::Build;
};

// service.json in `folder`.
std::filesystem::path service_choice_file(const std::filesystem::path& folder);

class ServiceChoice {
 public:
  // `environment` is LUMENO_SERVICE_URL when it is set and not empty.
  ServiceChoice(std::filesystem::path file, std::string build_default,
                std::optional<std::string> environment);
  ServiceChoice(const ServiceChoice&) = delete;
  ServiceChoice& operator=(const ServiceChoice&) = delete;

  // Reads the file (once, at start-up).
  void load();

  CurrentService current() const;
  std::string url() const { return current().url; }
  std::string build_default() const { return m_build_default; }

  // Keeps the user's choice, or forgets it (the build's default then holds).
  Result<void> choose(const ServiceOrigin& origin);
  Result<void> reset();

  std::optional<TrustedCertificate> trusted(const std::string& host_and_port) const;
  std::vector<TrustedCertificate> trusted_all() const;
  // Keeps `certificate` for its host and port, replacing what was trusted there.
  Result<void> trust(const TrustedCertificate& certificate);

 private:
  // Callers hold m_mutex.
  Result<void> save_locked() const;

  const std::filesystem::path m_file;
  const std::string m_build_default;
  const std::optional<std::string> m_environment;

  mutable std::mutex m_mutex;
  std::optional<std::string> m_chosen;
  std::vector<TrustedCertificate> m_trusted;
};

}  // namespace lumeno
