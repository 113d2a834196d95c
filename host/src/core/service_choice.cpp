/*
 * Keeps the chosen service address and the list of trusted certificates in memory, loaded from
 * service.json, and writes both together on each change. The environment override is fixed at
 * construction and read without the lock; m_mutex guards the chosen URL and the trust list. Each
 * mutator changes memory, calls save_locked, and restores the previous state if the save fails, so
 * memory matches what was last saved.
 */
#include "core/service_choice.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/data_folder.h"
#include "core/log.h"

namespace lumeno {
namespace {

std::string without_trailing_slash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::optional<TrustedCertificate> read_trusted(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  TrustedCertificate out;
  // Each of the four fields must be a non-empty string. One missing or empty field drops the whole
  // entry, and load skips it without logging.
  for (auto [key, field] :
       {std::pair{"hostAndPort", &out.host_and_port}, std::pair{"sha256", &out.sha256},
        std::pair{"publicKeySha256", &out.public_key_sha256}, std::pair{"pem", &out.pem}}) {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_string() || found->get<std::string>().empty())
      return std::nullopt;
    *field = found->get<std::string>();
  }
  return out;
}

}  // namespace

std::string TrustedCertificate::host() const {
  // Cuts at the last colon, so "[::1]:8443" gives "[::1]" and then "::1" once the brackets are
  // removed. With no colon, rfind yields npos and the whole string is kept.
  std::string host = host_and_port.substr(0, host_and_port.rfind(':'));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

const char* source_name(ServiceSource source) {
  switch (source) {
    case ServiceSource::Environment:
      return "environment";
    case ServiceSource::User:
      return "user";
    case ServiceSource::Build:
      // Build falls through to the final return, which also answers any value outside the enum.
      break;
  }
  return "build";
}

std::filesystem::path service_choice_file(const std::filesystem::path& folder) {
  return folder / "service.json";
}

// An empty LUMENO_SERVICE_URL is treated as unset, and both addresses are stored without trailing
// slashes.
ServiceChoice::ServiceChoice(std::filesystem::path file, std::string build_default,
                             std::optional<std::string> environment)
    : m_file(std::move(file)),
      m_build_default(without_trailing_slash(std::move(build_default))),
      m_environment(environment && !environment->empty()
                        ? std::optional(without_trailing_slash(std::move(*environment)))
                        : std::nullopt) {}

void ServiceChoice::load() {
  std::lock_guard lock(m_mutex);
  // Cleared first, so a reload with a missing or bad file leaves no stale choice or trust behind.
  m_chosen.reset();
  m_trusted.clear();
  auto text = read_whole_file(m_file);
  if (!text) return;  // no choice made yet
  nlohmann::json document = nlohmann::json::parse(text.value(), nullptr, false);
  if (!document.is_object()) {
    log_line("service", "service.json 无法解析，使用默认服务地址");
    return;
  }
  if (auto url = document.find("url"); url != document.end() && url->is_string()) {
    // The URL is kept in normalised form. An invalid url is ignored, but the trusted certificates
    // are still read.
    if (auto origin = parse_service_origin(url->get<std::string>()))
      m_chosen = origin->to_string();
    else
      log_line("service", "service.json 中的服务地址无效，已忽略：" + origin.error().message);
  }
  if (auto list = document.find("trustedCertificates"); list != document.end() && list->is_array())
    for (const auto& entry : *list)
      if (auto trusted = read_trusted(entry)) m_trusted.push_back(std::move(*trusted));
}

CurrentService ServiceChoice::current() const {
  // m_environment is const after construction, so this branch needs no lock.
  if (m_environment) return {*m_environment, ServiceSource::Environment};
  std::lock_guard lock(m_mutex);
  if (m_chosen) return {*m_chosen, ServiceSource::User};
  return {m_build_default, ServiceSource::Build};
}

Result<void> ServiceChoice::choose(const ServiceOrigin& origin) {
  std::lock_guard lock(m_mutex);
  auto before = std::exchange(m_chosen, origin.to_string());
  auto saved = save_locked();
  if (!saved) m_chosen = std::move(before);
  return saved;
}

Result<void> ServiceChoice::reset() {
  std::lock_guard lock(m_mutex);
  auto before = std::exchange(m_chosen, std::nullopt);
  auto saved = save_locked();
  if (!saved) m_chosen = std::move(before);
  return saved;
}

std::optional<TrustedCertificate> ServiceChoice::trusted(const std::string& host_and_port) const {
  std::lock_guard lock(m_mutex);
  for (const auto& entry : m_trusted)
    if (entry.host_and_port == host_and_port) return entry;
  return std::nullopt;
}

std::vector<TrustedCertificate> ServiceChoice::trusted_all() const {
  std::lock_guard lock(m_mutex);
  return m_trusted;
}

Result<void> ServiceChoice::trust(const TrustedCertificate& certificate) {
  std::lock_guard lock(m_mutex);
  auto before = m_trusted;
  // Only one trust is kept per host and port: the old entry is replaced, not duplicated.
  std::erase_if(m_trusted, [&](const TrustedCertificate& entry) {
    return entry.host_and_port == certificate.host_and_port;
  });
  m_trusted.push_back(certificate);
  auto saved = save_locked();
  if (!saved) m_trusted = std::move(before);
  return saved;
}

Result<void> ServiceChoice::save_locked() const {
  nlohmann::json document = nlohmann::json::object();
  if (m_chosen) document["url"] = *m_chosen;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& entry : m_trusted)
    list.push_back({{"hostAndPort", entry.host_and_port},
                    {"sha256", entry.sha256},
                    {"publicKeySha256", entry.public_key_sha256},
                    {"pem", entry.pem}});
  document["trustedCertificates"] = std::move(list);
  // The parent folder is created on demand, since the data folder may not exist yet.
  if (auto made = ensure_folder(m_file.parent_path()); !made) return made;
  return write_file_atomically(m_file, document.dump(2) + "\n");
}

}  // namespace lumeno
