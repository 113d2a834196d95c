#pragma once

// What sign-in and registration send.

#include <nlohmann/json.hpp>
#include <string>

#include "model/result.h"

namespace lumeno::model {

using json = nlohmann::json;

struct Credentials {
  std::string nickname;  // 1–50 characters, not blank, no control characters
  std::string password;  // 1–128 characters
};

Result<Credentials> read_credentials(const json& body);

}  // namespace lumeno::model
