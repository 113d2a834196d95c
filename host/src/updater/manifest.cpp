/*
 * Builds the manifest request address from the settings, reads the fetched manifest JSON into a
 * Release, and turns a Release back into the record the pages receive. manifest_request_url comes
 * first, and its result is the request_url that read_manifest later uses to resolve a relative
 * artifact address. read_manifest checks member types before deciding anything. It then quietly
 * drops the manifest when the channel differs or the version is not newer, and only after that
 * picks an artifact, where finding none is an error. The Base64 helpers carry the digest and
 * signature in both directions.
 */
#include "updater/manifest.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "updater/semver.h"
#include "updater/url.h"

namespace lumeno::updater {
namespace {

using nlohmann::json;

// Bytes pass through unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

Error manifest_error(const std::string& detail) {
  return Error{"更新清单无法解析：" + detail};
}

// A text member; missing and null read as empty, any other type is an error.
Result<std::string> text_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return manifest_error(std::string("\"") + key + "\" 应为文本");
  return it->get<std::string>();
}

// Missing or null reads as 0. nlohmann reports non-negative integers as unsigned, so 2^63 arrives
// as uint64 and is refused here instead of wrapping negative; floats and other types are errors.
Result<std::int64_t> integer_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::int64_t{0};
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX))
      return manifest_error(std::string("\"") + key + "\" 超出范围");
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return manifest_error(std::string("\"") + key + "\" 应为整数");
}

// Reads exactly count ASCII digits starting at pos; returns false if they run past the end or any
// is not a digit, and value may then be partly written.
bool digits(std::string_view s, size_t pos, size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// An RFC 3339 date-time ("2026-01-02T03:04:05Z", "…05.123+08:00"), or none.
std::optional<std::string> parse_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test comes right after the year is read, so every index up to 19 used below is in
  // range; 20 characters, date, time and "Z", is the shortest accepted form.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return std::nullopt;
  static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Gregorian rule: 2000 and 2024 are leap years and 1900 is not, so 1900-02-29 is refused; a leap
  // second of 60 was already refused above.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int month_days = kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > month_days) return std::nullopt;
  size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    if (pos + 1 != s.size()) return std::nullopt;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int off_hour, off_minute;
    if (pos + 6 != s.size() || !digits(s, pos + 1, 2, off_hour) || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, off_minute) || off_hour > 23 || off_minute > 59)
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Only the date-time separator and a trailing zone letter are upper-cased; the fraction and the
  // offset are kept as written.
  std::string out(s);
  out[10] = 'T';
  if (out.back() == 'z') out.back() = 'Z';
  return out;
}

// The search resumes after the inserted text, so a replacement that itself contains the
// placeholder is not expanded again and the loop ends.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

}  // namespace

// Case-insensitive, and aliases work one way only: wanted "windows" accepts "Win64", but wanted
// "win64" does not accept "windows".
bool platform_matches(std::string_view wanted, std::string_view value) {
  std::string w = lower(wanted), v = lower(value);
  if (w == v) return true;
  if (w == "windows") return v == "win" || v == "win32" || v == "win64";
  if (w == "darwin") return v == "macos" || v == "mac" || v == "osx";
  return false;
}

bool arch_matches(std::string_view wanted, std::string_view value) {
  std::string w = lower(wanted), v = lower(value);
  if (w == v) return true;
  if (w == "amd64") return v == "x86_64" || v == "x64";
  if (w == "386") return v == "i386" || v == "x86" || v == "ia32";
  if (w == "arm64") return v == "aarch64";
  return false;
}

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  // The buffer has room for either variant's output; the unpadded variant is tried first, and the
  // text is valid only when one variant consumes every character.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  for (int variant : {sodium_base64_VARIANT_ORIGINAL_NO_PADDING, sodium_base64_VARIANT_ORIGINAL}) {
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, variant) == 0 &&
        end == text.data() + text.size()) {
      bytes.resize(length);
      return bytes;
    }
  }
  return std::nullopt;
}

std::string encode_base64(const std::vector<unsigned char>& bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The length libsodium reports includes a terminating NUL: 3 bytes give 5, leaving 4 characters
  // after the resize.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<std::string> manifest_request_url(const ManifestSettings& settings) {
  // Each entry names a query parameter; when the address has no placeholder for it, platform, arch
  // and version are always added, and channel only when it is non-empty.
  struct Value {
    const char* name;
    const std::string& value;
    bool add_when_missing;
  };
  const Value values[] = {{"platform", settings.platform, true},
                          {"arch", settings.arch, true},
                          {"version", settings.current_version, true},
                          {"channel", settings.channel, !settings.channel.empty()}};
  std::string address = settings.manifest_url;
  QueryParameters added;
  for (const auto& v : values) {
    std::string placeholder = std::string("{{") + v.name + "}}";
    if (address.find(placeholder) != std::string::npos)
      address = replace_all(address, placeholder, escape_path_segment(v.value));
    else if (v.add_when_missing)
      added.emplace_back(v.name, v.value);
  }
  auto url = Url::parse(address);
  if (!url || (url->scheme != "http" && url->scheme != "https"))
    return Error{"更新清单地址无效：" + settings.manifest_url};
  QueryParameters query = parse_query(url->query);
  // Every existing parameter sharing a name with an added value is removed, duplicates included,
  // before the added ones are appended.
  std::erase_if(query, [&](const auto& parameter) {
    return std::any_of(added.begin(), added.end(),
                       [&](const auto& a) { return a.first == parameter.first; });
  });
  query.insert(query.end(), added.begin(), added.end());
  url->query = encode_query(std::move(query));
  url->has_query = !url->query.empty();
  return url->to_string();
}

Result<std::optional<Release>> read_manifest(const std::string& body,
                                             const ManifestSettings& settings,
                                             const std::string& request_url) {
  json manifest = json::parse(body, nullptr, false);
  if (manifest.is_discarded()) return manifest_error("不是有效的 JSON");
  if (!manifest.is_object()) return manifest_error("应为 JSON 对象");

  auto schema = integer_member(manifest, "schemaVersion");
  if (!schema) return schema.error();
  // A missing schemaVersion reads as 0 and is accepted, as is any value up to 1.
  if (schema.value() > 1)
    return Error{"不支持的更新清单格式版本 " + std::to_string(schema.value())};
  auto version = text_member(manifest, "version");
  auto channel = text_member(manifest, "channel");
  auto name = text_member(manifest, "name");
  auto notes = text_member(manifest, "notes");
  auto published = text_member(manifest, "publishedAt");
  // Every text member is type-checked before any is used, so a wrongly typed field fails the
  // manifest even when the release would be skipped.
  for (const auto* member : {&version, &channel, &name, &notes, &published})
    if (!*member) return member->error();
  if (version.value().empty()) return Error{"更新清单缺少版本号"};
  auto artifacts = manifest.find("artifacts");
  if (artifacts != manifest.end() && !artifacts->is_null() && !artifacts->is_array())
    return manifest_error("\"artifacts\" 应为列表");
  auto metadata = manifest.find("metadata");
  if (metadata != manifest.end() && !metadata->is_null() && !metadata->is_object())
    return manifest_error("\"metadata\" 应为对象");

  // A channel or version mismatch means no update, not an error; an empty channel on either side
  // matches anything.
  if (!settings.channel.empty() && !channel.value().empty() &&
      lower(settings.channel) != lower(channel.value()))
    return std::optional<Release>();
  // compare_versions ranks an unparsable version below a valid one, so an invalid manifest version
  // gives no update, while an unparsable current version makes any valid manifest version newer.
  if (compare_versions(version.value(), settings.current_version) <= 0)
    return std::optional<Release>();

  const json* chosen = nullptr;
  if (artifacts != manifest.end() && artifacts->is_array()) {
    // The first artifact whose platform and arch both match wins; an empty field matches anything,
    // and entries after the match are not type-checked.
    for (const auto& artifact : *artifacts) {
      if (!artifact.is_object()) return manifest_error("安装包条目应为对象");
      auto platform = text_member(artifact, "platform");
      auto arch = text_member(artifact, "arch");
      if (!platform) return platform.error();
      if (!arch) return arch.error();
      if ((platform.value().empty() || platform_matches(settings.platform, platform.value())) &&
          (arch.value().empty() || arch_matches(settings.arch, arch.value()))) {
        chosen = &artifact;
        break;
      }
    }
  }
  std::string bare_version(strip_version_prefix(version.value()));
  // Reached only for a newer version, so having no package for this machine is reported as an
  // error rather than as no update.
  if (!chosen)
    return Error{"版本 " + bare_version + " 没有适用于 " + settings.platform + "/" + settings.arch +
                 " 的安装包"};

  auto url_text = text_member(*chosen, "url");
  auto filename = text_member(*chosen, "filename");
  auto filetype = text_member(*chosen, "filetype");
  auto digest_algo = text_member(*chosen, "digestAlgo");
  auto digest = text_member(*chosen, "digest");
  auto signature_algo = text_member(*chosen, "signatureAlgo");
  auto signature = text_member(*chosen, "signature");
  for (const auto* member :
       {&url_text, &filename, &filetype, &digest_algo, &digest, &signature_algo, &signature})
    if (!*member) return member->error();
  auto size = integer_member(*chosen, "size");
  if (!size) return size.error();
  if (url_text.value().empty()) return Error{"版本 " + bare_version + " 的安装包缺少下载地址"};
  auto base = Url::parse(request_url);
  auto resolved = base ? resolve_reference(*base, url_text.value()) : std::nullopt;
  if (!resolved || (resolved->scheme != "http" && resolved->scheme != "https")) {
    // Errors are told apart: an explicit non-HTTP scheme is named as such, an unresolvable
    // reference is invalid, and any other result that is not HTTP(S) gets the scheme error.
    if (auto scheme = reference_scheme(url_text.value());
        scheme && *scheme != "http" && *scheme != "https")
      return Error{"安装包地址只能是 HTTP 或 HTTPS：" + url_text.value()};
    if (!resolved) return Error{"安装包地址无效：" + url_text.value()};
    return Error{"安装包地址只能是 HTTP 或 HTTPS：" + url_text.value()};
  }

  Release release;
  release.version = bare_version;
  release.channel = channel.value();
  release.name = name.value();
  release.notes = notes.value();
  // A missing or malformed publishedAt becomes kZeroTime instead of failing the manifest.
  release.published_at = parse_rfc3339(published.value()).value_or(kZeroTime);
  release.artifact_url = resolved->to_string();
  // Without a filename, the last path segment is used; a missing filetype comes from the last
  // extension, lower-cased, so "app-1.2.0.tar.gz" gives "gz".
  release.filename = filename.value().empty() ? last_path_segment(*resolved) : filename.value();
  release.filetype = filetype.value();
  if (release.filetype.empty()) {
    auto dot = release.filename.rfind('.');
    if (dot != std::string::npos) release.filetype = lower(release.filename.substr(dot + 1));
  }
  // Negative sizes are clamped to 0, which Release reads as not stated.
  release.size = std::max<std::int64_t>(size.value(), 0);
  release.platform = settings.platform;
  release.arch = settings.arch;
  if (metadata != manifest.end() && metadata->is_object()) release.metadata = *metadata;
  // Written after the copy, so a manifest value under this key is replaced by the resolved
  // address.
  release.metadata["endpoint.artifact.url"] = release.artifact_url;

  // Verification exists only when a digest or a signature is given; a digest may come without
  // digestAlgo, but a signature without signatureAlgo is an error.
  if (!digest.value().empty() || !signature.value().empty()) {
    Verification verification;
    if (!digest.value().empty()) {
      auto bytes = decode_base64(digest.value());
      if (!bytes) return Error{"安装包摘要不是有效的 Base64"};
      verification.digest = std::move(*bytes);
      verification.digest_algo = lower(digest_algo.value());
    }
    if (!signature.value().empty()) {
      if (signature_algo.value().empty()) return Error{"安装包签名缺少 signatureAlgo"};
      auto bytes = decode_base64(signature.value());
      if (!bytes) return Error{"安装包签名不是有效的 Base64"};
      verification.signature = std::move(*bytes);
      verification.signature_algo = signature_algo.value();
    }
    release.verification = std::move(verification);
  }
  return std::optional<Release>(std::move(release));
}

// Empty optional members are left out; publishedAt and filename are always written, size only when
// positive, and provider is always "endpoint". The artifact address appears only through metadata.
nlohmann::json Release::to_json() const {
  json record = json::object();
  record["version"] = version;
  if (!channel.empty()) record["channel"] = channel;
  if (!name.empty()) record["name"] = name;
  if (!notes.empty()) record["notes"] = notes;
  record["publishedAt"] = published_at;
  json artifact = json::object();
  artifact["filename"] = filename;
  if (!filetype.empty()) artifact["filetype"] = filetype;
  if (size > 0) artifact["size"] = size;
  if (!platform.empty()) artifact["platform"] = platform;
  if (!arch.empty()) artifact["arch"] = arch;
  record["artifact"] = std::move(artifact);
  // The verification object is written whenever one exists, and each of its members only when
  // non-empty.
  if (verification) {
    json v = json::object();
    if (!verification->digest_algo.empty()) v["digestAlgo"] = verification->digest_algo;
    if (!verification->digest.empty()) v["digest"] = encode_base64(verification->digest);
    if (!verification->signature_algo.empty()) v["signatureAlgo"] = verification->signature_algo;
    if (!verification->signature.empty()) v["signature"] = encode_base64(verification->signature);
    record["verification"] = std::move(v);
  }
  record["metadata"] = metadata;
  record["provider"] = "endpoint";
  return record;
}

}  // namespace lumeno::updater
