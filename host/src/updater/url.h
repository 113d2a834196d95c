// The small part of URL handling the updater needs: parsing absolute
// addresses, resolving references against them, escaping and query edits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumeno::updater {

struct Url {
  std::string scheme;    // lower case
  std::string userinfo;  // as written, without "@"
  std::string host;      // lower case; IPv6 literals keep their brackets
  std::string port;      // digits, empty when not written
  std::string path;      // as written (still escaped)
  std::string query;     // without "?", as written
  bool has_query = false;
  std::string fragment;  // without "#"
  bool has_fragment = false;

  // Parses an absolute address ("scheme://authority/path?query#fragment").
  static std::optional<Url> parse(std::string_view text);

  std::string to_string() const;
  // Host and port with the scheme's default port filled in, for comparing
  // whether two addresses reach the same server.
  std::string host_and_port() const;
  // The host without IPv6 brackets.
  std::string bare_host() const;
};

// Resolves a reference (absolute, or relative as in an HTML link) against a base.
std::optional<Url> resolve_reference(const Url& base, std::string_view reference);

// The scheme of a reference in lower case, none for a relative reference.
std::optional<std::string> reference_scheme(std::string_view reference);

// Escapes a value for use as one path segment ("/" and "?" included).
std::string escape_path_segment(std::string_view value);

using QueryParameters = std::vector<std::pair<std::string, std::string>>;
QueryParameters parse_query(std::string_view query);
// Encodes parameters as a form query, names in ascending order (values of the
// same name keep their order).
std::string encode_query(QueryParameters parameters);

// True for "localhost" and literal loopback addresses (127.0.0.0/8, ::1).
bool is_loopback_host(const Url& url);

// The last path segment, unescaped.
std::string last_path_segment(const Url& url);

}  // namespace lumeno::updater
