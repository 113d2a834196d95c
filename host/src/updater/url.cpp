/*
 * Parses absolute URLs that have an authority into a Url, and turns them back into text with
 * to_string. resolve_reference resolves relative references against a base and normalises the
 * resulting path with remove_dot_segments. escape and unescape carry the percent-encoding used for
 * path segments and for query strings, where space maps to '+'. parse_query and encode_query
 * convert between query text and name/value pairs; the encoded form is sorted by name.
 * is_loopback_host and last_path_segment read a parsed Url's host and path.
 */
#include "updater/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace lumeno::updater {
namespace {

// Each byte is passed as unsigned char, so bytes above 0x7F do not reach tolower as negative
// values.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" becomes 'A'; a '%' without two hex digits after it, such as a trailing "%4", is kept as
// typed. '+' becomes a space only when plus_is_space is set.
std::string unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

// Unreserved characters and those in keep pass through; every other byte becomes uppercase %XX, so
// "a b" gives "a+b" with space_as_plus and "a%20b" without.
std::string escape(std::string_view s, std::string_view keep, bool space_as_plus) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (is_unreserved(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (space_as_plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Removes "." and ".." segments from a path.
std::string remove_dot_segments(std::string_view input) {
  // E.g. "/a/b/../c/./" becomes "/a/c/": ".." drops "b", "." is skipped, and the final empty
  // segment yields the trailing slash. ".." at the top has nothing to drop and is ignored.
  std::vector<std::string> output;
  bool absolute = !input.empty() && input[0] == '/';
  size_t pos = absolute ? 1 : 0;
  bool trailing_slash = false;
  while (pos <= input.size()) {
    size_t end = input.find('/', pos);
    std::string_view segment =
        input.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    bool last = end == std::string_view::npos;
    if (segment == ".") {
      trailing_slash = last;
    } else if (segment == "..") {
      if (!output.empty()) output.pop_back();
      trailing_slash = last;
    } else {
      output.emplace_back(segment);
      trailing_slash = false;
    }
    if (last) break;
    pos = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < output.size(); ++i) {
    if (i > 0) result += '/';
    result += output[i];
  }
  // Restores the slash after a final "." or "..", as in "/a/b/.." giving "/a/"; when nothing
  // remains the result is just "/".
  if (trailing_slash && !output.empty() && !output.back().empty()) result += '/';
  return result;
}

// Base path "/docs/index.html" with "img.png" gives "/docs/img.png"; a base with a host but no
// path gives "/img.png".
std::string merge_paths(const Url& base, std::string_view reference_path) {
  if (!base.host.empty() && base.path.empty()) return "/" + std::string(reference_path);
  auto slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(reference_path);
  return base.path.substr(0, slash + 1) + std::string(reference_path);
}

}  // namespace

// Needs a scheme (a letter, then letters, digits, '+', '-' or '.') and a "//" authority with a
// non-empty host. Scheme and host are lowercased; the path is kept as written, without dot
// removal.
std::optional<Url> Url::parse(std::string_view text) {
  Url url;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = text[i];
    if (!(std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'))))
      return std::nullopt;
  }
  url.scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // Spaces, control bytes and DEL anywhere after the scheme make the whole text invalid.
  for (unsigned char c : rest)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  // The fragment is split off first, so a '?' inside it stays part of the fragment.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = rest.substr(hash + 1);
    url.has_fragment = true;
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = rest.substr(question + 1);
    url.has_query = true;
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  // The last '@' ends the userinfo, so an '@' inside the userinfo stays there.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  // A bracketed IPv6 host keeps its brackets in host; only ":port" may follow the ']'.
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      url.port = after.substr(1);
    }
  } else if (auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    url.port = authority.substr(port_colon + 1);
  }
  // The port must be digits only and at most five characters. "h:" leaves it empty, which counts
  // as no port.
  if (!std::all_of(url.port.begin(), url.port.end(),
                   [](unsigned char c) { return std::isdigit(c); }) ||
      url.port.size() > 5)
    return std::nullopt;
  if (host.empty()) return std::nullopt;
  url.host = lower(host);
  return url;
}

// has_query and has_fragment keep "x?" distinct from "x", so an empty query still prints its '?'.
std::string Url::to_string() const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host;
  if (!port.empty()) out += ":" + port;
  out += path;
  if (has_query) out += "?" + query;
  if (has_fragment) out += "#" + fragment;
  return out;
}

std::string Url::host_and_port() const {
  std::string p = port;
  // Without an explicit port, https gives 443 and http 80; any other scheme gives "host:".
  if (p.empty()) p = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
  return host + ":" + p;
}

// Strips IPv6 brackets so the address can be handed to inet_pton or compared as text.
std::string Url::bare_host() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

std::optional<std::string> reference_scheme(std::string_view reference) {
  auto colon = reference.find(':');
  auto first_delimiter = reference.find_first_of("/?#");
  // A colon after the first '/', '?' or '#' belongs to the path, so "a/b:c" has no scheme but
  // "mailto:x" has.
  if (colon == std::string_view::npos || colon == 0 || colon > first_delimiter) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = reference[i];
    if (!(std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'))))
      return std::nullopt;
  }
  return lower(reference.substr(0, colon));
}

std::optional<Url> resolve_reference(const Url& base, std::string_view reference) {
  // A reference with a scheme is absolute.
  if (reference_scheme(reference)) {
    auto url = Url::parse(reference);
    if (url) url->path = remove_dot_segments(url->path);
    return url;
  }
  for (unsigned char c : reference)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  Url target = base;
  // The base's fragment never carries over; only the reference's own fragment does.
  target.has_fragment = false;
  target.fragment.clear();
  std::string_view ref = reference;
  if (auto hash = ref.find('#'); hash != std::string_view::npos) {
    target.fragment = ref.substr(hash + 1);
    target.has_fragment = true;
    ref = ref.substr(0, hash);
  }
  std::optional<std::string> ref_query;
  if (auto question = ref.find('?'); question != std::string_view::npos) {
    ref_query = std::string(ref.substr(question + 1));
    ref = ref.substr(0, question);
  }
  // A network-path reference such as "//cdn.example/x" takes the base's scheme and is parsed
  // whole, its query and fragment included.
  if (ref.substr(0, 2) == "//") {
    auto url = Url::parse(base.scheme + ":" + std::string(reference));
    if (url) url->path = remove_dot_segments(url->path);
    return url;
  }
  // An empty path keeps the base's path. The base's query is replaced only when the reference has
  // one, so "#top" keeps it.
  if (ref.empty()) {
    if (ref_query) {
      target.query = *ref_query;
      target.has_query = true;
    }
    return target;
  }
  // A path starting with '/' replaces the base path; any other is merged with the base directory.
  // In both cases the query comes only from the reference.
  target.path = remove_dot_segments(ref[0] == '/' ? std::string(ref) : merge_paths(base, ref));
  target.query = ref_query.value_or("");
  target.has_query = ref_query.has_value();
  return target;
}

// Also keeps "$&+:=@", which may appear unescaped inside a path segment.
std::string escape_path_segment(std::string_view value) {
  return escape(value, "$&+:=@", false);
}

// Empty pairs are skipped and a name without '=' gets "": "a=1&&b" gives (a,"1") and (b,"").
// Duplicate names are kept in order.
QueryParameters parse_query(std::string_view query) {
  QueryParameters parameters;
  size_t pos = 0;
  while (pos <= query.size()) {
    auto end = query.find('&', pos);
    std::string_view pair =
        query.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!pair.empty()) {
      auto equals = pair.find('=');
      std::string name = unescape(pair.substr(0, equals), true);
      std::string value =
          equals == std::string_view::npos ? "" : unescape(pair.substr(equals + 1), true);
      parameters.emplace_back(std::move(name), std::move(value));
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return parameters;
}

// The sort is stable, so pairs with the same name keep their order: {(b,"2"), (a,"x y")} gives
// "a=x+y&b=2".
std::string encode_query(QueryParameters parameters) {
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : parameters) {
    if (!out.empty()) out += '&';
    out += escape(name, "", true) + "=" + escape(value, "", true);
  }
  return out;
}

bool is_loopback_host(const Url& url) {
  std::string host = url.bare_host();
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Decodes percent escapes but not '+', e.g. "/dl/my%20app.tgz" gives "my app.tgz"; a path ending
// in '/' gives "".
std::string last_path_segment(const Url& url) {
  auto slash = url.path.rfind('/');
  return unescape(slash == std::string::npos ? url.path : url.path.substr(slash + 1), false);
}

}  // namespace lumeno::updater
