#pragma once

// Field errors as values. The model checks what a request asks for and says
// which member is wrong; the HTTP layer turns that into a 400 reply.

#include <string>
#include <utility>
#include <variant>

namespace lumeno::model {

// A member of a request that cannot be taken as it is. `message` names the
// member and what is wrong with it, in the words the pages show.
struct FieldError {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_value(std::move(value)) {}  // NOLINT: implicit by design
  Result(FieldError error) : m_value(std::move(error)) {}

  explicit operator bool() const { return m_value.index() == 0; }
  T& operator*() { return std::get<0>(m_value); }
  const T& operator*() const { return std::get<0>(m_value); }
  T* operator->() { return &std::get<0>(m_value); }
  const FieldError& error() const { return std::get<1>(m_value); }

 private:
  std::variant<T, FieldError> m_value;
};

// A check that yields nothing but may fail.
using Check = Result<std::monostate>;
inline Check ok() {
  return std::monostate{};
}

}  // namespace lumeno::model

#define LUMENO_CONCAT_INNER(a, b) a##b
#define LUMENO_CONCAT(a, b) LUMENO_CONCAT_INNER(a, b)

// Evaluates `expr` (a Result); returns its error from the enclosing function,
// or moves its value into `target` (a declaration or an lvalue).
#define LUMENO_TRY(target, expr)                                                                  \
  auto LUMENO_CONCAT(lumeno_try_, __LINE__) = (expr);                                             \
  if (!LUMENO_CONCAT(lumeno_try_, __LINE__)) return LUMENO_CONCAT(lumeno_try_, __LINE__).error(); \
  target = std::move(*LUMENO_CONCAT(lumeno_try_, __LINE__))

// Evaluates a Check and returns its error from the enclosing function.
#define LUMENO_CHECK(expr)                          \
  do {                                              \
    auto lumeno_check = (expr);                     \
    if (!lumeno_check) return lumeno_check.error(); \
  } while (false)
