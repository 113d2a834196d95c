// The update manifest: building its request address, reading its answer and
// turning it into the release record the pages receive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace lumeno::updater {

struct ManifestSettings {
  std::string manifest_url;     // may hold {{platform}}, {{arch}}, {{version}}, {{channel}}
  std::string channel;          // empty: any
  std::string platform;         // "linux"
  std::string arch;             // "amd64"
  std::string current_version;  // the running program's version (the build's)
};

struct Verification {
  std::string digest_algo;  // lower case, may be empty (meaning sha256)
  std::vector<unsigned char> digest;
  std::string signature_algo;
  std::vector<unsigned char> signature;
};

struct Release {
  std::string version;  // without a leading "v"
  std::string channel;
  std::string name;
  std::string notes;
  std::string published_at;  // RFC 3339; the zero time when the manifest gave none
  std::string filename;
  std::string filetype;
  std::int64_t size = 0;  // 0: not stated
  std::string platform;
  std::string arch;
  std::optional<Verification> verification;
  nlohmann::json metadata = nlohmann::json::object();  // holds "endpoint.artifact.url"
  std::string artifact_url;

  // The record as the pages receive it.
  nlohmann::json to_json() const;
};

inline constexpr std::size_t kMaxManifestBytes = 8 * 1024 * 1024;
inline constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// The address one check requests: placeholders filled in, the values without
// a placeholder added to the query (replacing same-named parameters), the
// query names in ascending order.
Result<std::string> manifest_request_url(const ManifestSettings& settings);

// Reads a manifest body fetched from request_url. Answers the release when
// the manifest offers one newer than the current version on a matching
// channel, none when it offers nothing newer, or an error.
Result<std::optional<Release>> read_manifest(const std::string& body,
                                             const ManifestSettings& settings,
                                             const std::string& request_url);

bool platform_matches(std::string_view wanted, std::string_view value);
bool arch_matches(std::string_view wanted, std::string_view value);

// Base64 (standard alphabet) with or without trailing "=".
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text);
std::string encode_base64(const std::vector<unsigned char>& bytes);

}  // namespace lumeno::updater
