/*
 * Turns the raw path of a web request into one of the application's embedded files and its media
 * type. normalise_request_path percent-decodes once and rebuilds the path from its segments,
 * refusing any path that could climb or be decoded again. resolve_asset then tries the exact file
 * and, depending on the path's shape, an index.html or .html fallback through the given lookup.
 * media_type_for picks the type from the file name's extension. A refused path and a missing file
 * answer different statuses.
 */
#include "shell/asset_resolver.h"

#include <array>
#include <utility>

namespace lumeno::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string_view last_segment(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> normalise_request_path(std::string_view raw) {
  if (auto cut = raw.find_first_of("?#"); cut != std::string_view::npos) raw = raw.substr(0, cut);
  // The query and fragment are cut before decoding, so a '?' or '#' written percent-encoded stays
  // part of the path.
  if (raw.empty() || raw.front() != '/') return std::nullopt;

  std::string decoded;
  decoded.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // A '%' needs two characters after it, so "/a%4" is refused.
      if (i + 2 >= raw.size()) return std::nullopt;
      int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      char byte = static_cast<char>(hi * 16 + lo);
      // An encoded separator or escape character would change how the path
      // splits after decoding; no file of the application needs one.
      if (byte == '/' || byte == '\\' || byte == '%' || byte == '\0') return std::nullopt;
      decoded.push_back(byte);
      i += 2;
    } else {
      if (c == '\\' || c == '\0') return std::nullopt;
      decoded.push_back(c);
    }
  }

  // Split into segments; empty segments ("//") collapse, "." and ".." refuse.
  std::string normal;
  // Segments start after the leading slash, and the loop runs one past the last slash so the final
  // segment is read too. For example, "/a//b/" gives "/a/b/", and "/" gives an empty result that
  // becomes "/" below.
  size_t start = 1;
  while (start <= decoded.size()) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment(decoded.data() + start, end - start);
    if (segment == "." || segment == "..") return std::nullopt;
    if (!segment.empty()) {
      normal.push_back('/');
      normal.append(segment);
    }
    start = end + 1;
  }
  // A trailing slash on the request survives, since it asks for the folder's index.html.
  if (normal.empty() || decoded.back() == '/') normal.push_back('/');
  return normal;
}

std::string media_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".mp4", "video/mp4"},
      {".moc3", "application/octet-stream"},
  }};
  // Only the last segment is lowercased and matched, so "/Img/Logo.PNG" answers image/png. The
  // first table extension that ends the name wins.
  std::string lower(last_segment(path));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(lower, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

AssetAnswer resolve_asset(std::string_view raw_path, FileLookup find) {
  auto path = normalise_request_path(raw_path);
  // Refused paths answer Refused; every other miss below answers the default NotFound.
  if (!path) return {AssetStatus::Refused, {}, {}};

  auto found = [&](const std::string& candidate) -> std::optional<AssetAnswer> {
    if (auto file = find(candidate))
      return AssetAnswer{AssetStatus::Found, *file, media_type_for(candidate)};
    return std::nullopt;
  };

  if (*path == "/" || *path == "/index.html") {
    if (auto answer = found("/index.html")) return *answer;
    return {};
  }
  if (path->back() == '/') {
    if (auto answer = found(*path + "index.html")) return *answer;
    return {};
  }
  if (auto answer = found(*path)) return *answer;
  // The extension test looks at the last segment only, so "/v1.2/about" still tries
  // "/v1.2/about.html".
  if (last_segment(*path).find('.') == std::string_view::npos) {
    if (auto answer = found(*path + ".html")) return *answer;
  }
  return {};
}

}  // namespace lumeno::shell
