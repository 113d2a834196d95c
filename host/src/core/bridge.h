// The bound-call bridge: operations of the bound services, addressed by the
// FNV-1a 32-bit hash of "main.<Service>.<Operation>", called with JSON
// arguments and answering a JSON value or an error text.
//
// Wire form, the same over every transport (the desktop window's script
// message handler and browser mode's POST /__bound/call):
//   call:   {"id": <call identifier>, "args": [ ... ]}
//   answer: {"result": <value or null>}   or   {"error": "<text>"}
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumeno {

// FNV-1a, 32 bits, over the bytes of `text`.
constexpr std::uint32_t fnv1a32(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Who is calling: the name of the window whose page made the call ("main",
// "widget-todo", ...), empty when unknown.
struct CallContext {
  std::string window;
};

// The answer of one call, already in wire form ({"result": ...} or {"error": ...}).
using CallReply = nlohmann::json;

}  // namespace lumeno
