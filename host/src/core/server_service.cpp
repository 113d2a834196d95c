/*
 * Implements the bound server-settings operations. judge probes a candidate's health endpoint and
 * weighs any presented certificate against the user's stored trust. It returns the verdict
 * together with the parsed origin and certificate. SetServer and ResetServer run one at a time
 * under m_change_mutex, refuse when the environment fixes the address, and save through
 * ServiceChoice. They release the lock before running the callbacks, and announce calls on_changed
 * only when the URL really differs.
 */
#include "core/server_service.h"

#include <optional>
#include <utility>

#include "core/log.h"

namespace lumeno {

void to_json(nlohmann::json& out, const ServerInfo& value) {
  out = {{"url", value.URL},
         {"source", value.Source},
         {"defaultUrl", value.DefaultURL},
         {"encrypted", value.Encrypted},
         {"loopback", value.Loopback}};
}

void to_json(nlohmann::json& out, const ServerCheck& value) {
  out = {{"ok", value.OK},
         {"url", value.URL},
         {"problem", value.Problem},
         {"detail", value.Detail},
         {"fingerprint", value.Fingerprint},
         {"trustedFingerprint", value.TrustedFingerprint},
         {"version", value.Version}};
}

bool is_certificate_problem(const std::string& problem) {
  return problem == "unknown-issuer" || problem == "host-name" || problem == "expired" ||
         problem == "certificate";
}

namespace {

// Our /healthz: {"status": "ok", "version": "…", "database": "ok"}, or 503
// with status "unavailable" while the database is down.
enum class Health { Ok, Unavailable, NotOurs };

// The body is recognised only when it is a JSON object with a string status, a string version and
// a database key. The version is filled in before the status is weighed, so an Unavailable verdict
// still reports it. Any other pairing, such as 200 with "unavailable", is NotOurs.
Health read_health(long status, const std::string& body, std::string& version) {
  // With exceptions disabled, bad JSON parses to a discarded value, which is_object rejects.
  nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object()) return Health::NotOurs;
  auto state = document.find("status");
  auto found_version = document.find("version");
  if (state == document.end() || !state->is_string() || found_version == document.end() ||
      !found_version->is_string() || !document.contains("database"))
    return Health::NotOurs;
  version = found_version->get<std::string>();
  if (status == 200 && *state == "ok") return Health::Ok;
  if (status == 503 && *state == "unavailable") return Health::Unavailable;
  return Health::NotOurs;
}

ServerInfo info_of(const CurrentService& current, const std::string& build_default) {
  ServerInfo info;
  info.URL = current.url;
  info.Source = source_name(current.source);
  info.DefaultURL = build_default;
  // A current URL that does not parse leaves Encrypted and Loopback false.
  if (auto origin = parse_service_origin(current.url)) {
    info.Encrypted = origin->https();
    info.Loopback = origin->loopback();
  }
  return info;
}

}  // namespace

struct ServerService::Judgement {
  ServerCheck check;
  std::optional<ServiceOrigin> origin;
  std::optional<PeerCertificate> certificate;
};

ServerService::ServerService(ServiceChoice& choice, ServiceProbe& probe)
    : m_choice(choice), m_probe(probe) {}

void ServerService::on_changed(std::function<void(const std::string&)> handler) {
  m_on_changed = std::move(handler);
}

void ServerService::on_trusted(std::function<void(const TrustedCertificate&)> handler) {
  m_on_trusted = std::move(handler);
}

// The checks run in a fixed order and the first failure wins: invalid, unreachable, not-service,
// certificate, unavailable, then plain-http. So an untrusted certificate on a service whose
// database is down is reported as the certificate problem.
ServerService::Judgement ServerService::judge(const std::string& url) {
  Judgement out;
  ServerCheck& check = out.check;
  auto origin = parse_service_origin(url);
  if (!origin) {
    check.URL = url;
    check.Problem = "invalid";
    check.Detail = origin.error().message;
    return out;
  }
  out.origin = origin.value();
  // The URL reported is the origin's normalised form, not the raw input.
  check.URL = origin->to_string();

  ProbeAnswer answer = m_probe.get_health(*origin);
  if (!answer.reached) {
    check.Problem = "unreachable";
    check.Detail = answer.failure;
    return out;
  }
  Health health = read_health(answer.status, answer.body, check.Version);
  if (health == Health::NotOurs) {
    check.Problem = "not-service";
    check.Detail = "HTTP " + std::to_string(answer.status);
    return out;
  }

  if (answer.certificate) {
    out.certificate = answer.certificate;
    const PeerCertificate& presented = *answer.certificate;
    check.Fingerprint = presented.sha256;
    if (auto trusted = m_choice.trusted(origin->host_and_port())) {
      // The user's trust is in one certificate; a system-trusted replacement
      // passes, anything else is named, never taken in silently.
      if (trusted->sha256 != presented.sha256 && !presented.problem.empty()) {
        check.Problem = "changed";
        check.TrustedFingerprint = trusted->sha256;
        return out;
      }
    } else if (!presented.problem.empty()) {
      check.Problem = presented.problem;
      return out;
    }
  }
  if (health == Health::Unavailable) {
    check.Problem = "unavailable";
    return out;
  }
  // Plain HTTP to a loopback origin passes without the user's consent.
  if (!origin->https() && !origin->loopback()) {
    check.Problem = "plain-http";
    return out;
  }
  check.OK = true;
  return out;
}

ServerInfo ServerService::GetServer(const CallContext&) {
  return info_of(m_choice.current(), m_choice.build_default());
}

ServerCheck ServerService::CheckServer(const CallContext&, const std::string& url) {
  return judge(url).check;
}

ServerCheck ServerService::SetServer(const CallContext&, const std::string& url,
                                     const std::string& trust_fingerprint, bool allow_plain) {
  // The lock is held across judge and the saves, so the check that passed is the one that gets
  // kept.
  std::unique_lock lock(m_change_mutex);
  if (m_choice.current().source == ServiceSource::Environment) {
    ServerCheck refused;
    refused.URL = url;
    refused.Problem = "environment";
    return refused;
  }
  Judgement judgement = judge(url);
  ServerCheck& check = judgement.check;
  bool keep = check.OK;
  std::optional<TrustedCertificate> newly_trusted;
  // A confirmed fingerprint overcomes only the four certificate problems, and only when it equals
  // the presented certificate's. Because "changed" is not one of them, a replaced certificate
  // cannot be trusted again from here.
  if (is_certificate_problem(check.Problem) && judgement.certificate && judgement.origin &&
      !trust_fingerprint.empty() && trust_fingerprint == judgement.certificate->sha256) {
    newly_trusted =
        TrustedCertificate{judgement.origin->host_and_port(), judgement.certificate->sha256,
                           judgement.certificate->public_key_sha256, judgement.certificate->pem};
    keep = true;
  } else if (check.Problem == "plain-http" && allow_plain) {
    keep = true;
  }
  if (!keep) return check;

  // The trust is saved before the address. If the trust save fails the address is untouched; if
  // choose fails afterwards, the new trust stays saved.
  if (newly_trusted) {
    if (auto kept = m_choice.trust(*newly_trusted); !kept) {
      check.OK = false;
      check.Problem = "save";
      check.Detail = kept.error().message;
      return check;
    }
    log_line("service",
             "已信任 " + newly_trusted->host_and_port + " 的证书 " + newly_trusted->sha256);
  }
  const std::string before = m_choice.url();
  // judgement.origin is always set when keep is true, because every path that keeps follows a
  // successful parse.
  if (auto kept = m_choice.choose(*judgement.origin); !kept) {
    check.OK = false;
    check.Problem = "save";
    check.Detail = kept.error().message;
    return check;
  }
  check.OK = true;
  check.Problem.clear();
  // The callbacks run after unlocking, so a handler may call back into the service without
  // deadlocking.
  lock.unlock();
  if (newly_trusted && m_on_trusted) m_on_trusted(*newly_trusted);
  // announce compares with the URL read before choose, so choosing the same address again sends no
  // change event.
  announce(before);
  return check;
}

Result<ServerInfo> ServerService::ResetServer(const CallContext& context) {
  std::unique_lock lock(m_change_mutex);
  if (m_choice.current().source == ServiceSource::Environment)
    return Error{"服务地址由环境变量 LUMENO_SERVICE_URL 指定"};
  const std::string before = m_choice.url();
  if (auto reset = m_choice.reset(); !reset) return reset.error();
  lock.unlock();
  announce(before);
  // The reply is read after unlocking, so it reflects the choice as it stands at that moment.
  return GetServer(context);
}

void ServerService::announce(const std::string& before) {
  const std::string now = m_choice.url();
  if (now == before) return;
  log_line("service", "服务地址已改为 " + now);
  if (m_on_changed) m_on_changed(now);
}

Result<void> register_server_service(Bridge& bridge, ServerService& server) {
  // Every bind is attempted before any result is checked. The first failure is returned, but
  // operations after it may already be bound.
  const Result<void> results[] = {
      bridge.bind("ServerService", "GetServer", &ServerService::GetServer, server),
      bridge.bind("ServerService", "CheckServer", &ServerService::CheckServer, server),
      bridge.bind("ServerService", "SetServer", &ServerService::SetServer, server),
      bridge.bind("ServerService", "ResetServer", &ServerService::ResetServer, server),
  };
  for (const auto& result : results)
    if (!result) return result;
  return {};
}

}  // namespace lumeno
