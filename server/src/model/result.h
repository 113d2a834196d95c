#pragma once

// Field errors as values. The model checks what a request asks for and says
// which member is wrong; the HTTP layer turns that into a 400 reply.

#include <string>

#include "common/result.h"

namespace lumeno::model {

// A member of a request that cannot be taken as it is. `message` names the
// member and what is wrong with it, in the words the pages show.
struct FieldError {
  std::string message;
};

// The model's results carry a FieldError rather than the shared Error: the
// type says where the error ends up (a 400 that names the member), so no
// other failure can pass for one.
template <class T>
using Result = lumeno::Result<T, FieldError>;

// A check that yields nothing but may fail.
using Check = Result<void>;
inline Check ok() {
  return {};
}

}  // namespace lumeno::model
