#pragma once

// OKRs: a type number and the entries as JSON text, stored as sent.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "model/result.h"

namespace lumeno::model {

using json = nlohmann::json;

struct Okr {
  std::int64_t type = 1;
  std::string list;  // a JSON array text, byte for byte as sent ("" becomes "[]")
};

// The entries text is kept as sent, but it must be a JSON array: a broken
// text would break the board that parses it on every load.
Result<Okr> read_okr(const json& body);

}  // namespace lumeno::model
