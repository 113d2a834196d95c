// Maps a request path of the web application onto one of its embedded files.
// The same rules serve the desktop windows (lumeno://app/...) and browser
// mode (http://127.0.0.1:PORT/...):
//   "/" and "/index.html"          -> /index.html
//   an existing file               -> that file
//   "/folder/"                     -> /folder/index.html
//   "/name" (no extension, no file) -> /name.html
//   anything else                  -> 404
// Paths are percent-decoded once; a path that climbs ("..", "."), carries a
// backslash, a NUL, an encoded slash or a second level of encoding is refused
// before any lookup.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets/embedded_files.h"

namespace lumeno::shell {

enum class AssetStatus { Found, NotFound, Refused };

struct AssetAnswer {
  AssetStatus status = AssetStatus::NotFound;
  assets::EmbeddedFile file{};  // valid when status is Found
  std::string media_type;       // of the file served
};

// Normalises the path part of a request (query and fragment are dropped).
// Answers the decoded absolute path ("/assets/x.js", "/folder/") or none
// when the path must be refused.
std::optional<std::string> normalise_request_path(std::string_view raw);

// The media type for a file name, by its extension; text types carry
// "; charset=utf-8".
std::string media_type_for(std::string_view path);

// Looks a request path up with the rules above. `find` is the exact lookup
// (the embedded files by default; tests give their own).
using FileLookup = std::optional<assets::EmbeddedFile> (*)(std::string_view);
AssetAnswer resolve_asset(std::string_view raw_path, FileLookup find = &assets::find_embedded_file);

}  // namespace lumeno::shell
