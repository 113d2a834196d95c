/*
 * Parses versions of the form major.minor.patch with optional pre-release and build parts, a
 * leading "v" or "V", and the short forms "1" and "1.2", then orders them by precedence. Numbers
 * stay digit strings compared by length first, so no size can overflow. Build metadata is checked
 * for valid characters but never compared.
 */
#include "updater/semver.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace lumeno::updater {
namespace {

struct Parsed {
  std::string major, minor, patch;  // digit strings without leading zeros
  // Views into the caller's string; compare_versions uses them only while its own arguments are
  // alive.
  std::vector<std::string_view> prerelease;
};

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Rejects leading zeros, as in "01", while "0" itself passes.
bool is_number(std::string_view s) {
  return is_digits(s) && (s.size() == 1 || s[0] != '0');
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Always returns at least one part and keeps empty ones, so "1..2" gives an empty middle part that
// is_number rejects.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = s.find(separator, start);
    parts.push_back(
        s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<Parsed> parse(std::string_view version) {
  version = strip_version_prefix(version);
  std::string_view build;
  // The build part is split off first, so a "-" inside it, as in "1.0.0+build-5", is not taken for
  // a pre-release.
  if (auto plus = version.find('+'); plus != std::string_view::npos) {
    build = version.substr(plus + 1);
    version = version.substr(0, plus);
    for (auto id : split(build, '.'))
      if (!is_identifier(id)) return std::nullopt;
  }
  std::string_view prerelease;
  bool has_prerelease = false;
  if (auto dash = version.find('-'); dash != std::string_view::npos) {
    prerelease = version.substr(dash + 1);
    version = version.substr(0, dash);
    has_prerelease = true;
  }
  auto core = split(version, '.');
  if (core.size() > 3) return std::nullopt;
  for (auto part : core)
    if (!is_number(part)) return std::nullopt;
  // The short forms "1" and "1.2" stand for plain releases only.
  if (core.size() < 3 && (has_prerelease || !build.empty())) return std::nullopt;
  // A missing minor or patch becomes "0", so "1.2" compares equal to "1.2.0".
  Parsed parsed{std::string(core[0]),
                core.size() > 1 ? std::string(core[1]) : "0",
                core.size() > 2 ? std::string(core[2]) : "0",
                {}};
  if (has_prerelease) {
    parsed.prerelease = split(prerelease, '.');
    for (auto id : parsed.prerelease)
      if (!is_identifier(id) || (is_digits(id) && !is_number(id))) return std::nullopt;
  }
  return parsed;
}

int compare_numbers(std::string_view a, std::string_view b) {
  // Neither side has leading zeros, so the longer string is the larger number: "10" beats "9".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a == b ? 0 : (a < b ? -1 : 1);
}

int compare_prerelease(const std::vector<std::string_view>& a,
                       const std::vector<std::string_view>& b) {
  // A release ranks above its pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool a_num = is_digits(a[i]), b_num = is_digits(b[i]);
    int c = 0;
    // Numeric identifiers rank below alphanumeric ones, and when one list is a prefix of the other
    // the shorter ranks lower: rc.1 < rc.1.1.
    if (a_num && b_num)
      c = compare_numbers(a[i], b[i]);
    else if (a_num != b_num)
      c = a_num ? -1 : 1;
    else
      c = a[i] == b[i] ? 0 : (a[i] < b[i] ? -1 : 1);
    if (c != 0) return c;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::string_view strip_version_prefix(std::string_view version) {
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
  return version;
}

bool is_valid_version(std::string_view version) {
  return parse(version).has_value();
}

int compare_versions(std::string_view a, std::string_view b) {
  auto pa = parse(a), pb = parse(b);
  // An unparsable version ranks below any valid one, and two unparsable ones compare equal.
  if (!pa || !pb) return pa.has_value() == pb.has_value() ? 0 : (pa ? 1 : -1);
  if (int c = compare_numbers(pa->major, pb->major)) return c;
  if (int c = compare_numbers(pa->minor, pb->minor)) return c;
  if (int c = compare_numbers(pa->patch, pb->patch)) return c;
  return compare_prerelease(pa->prerelease, pb->prerelease);
}

}  // namespace lumeno::updater
