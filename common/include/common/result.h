// A value or an error, shaped like std::expected (which GCC 12 lacks), for
// both programs: fallible operations return one instead of throwing.
//
//   Result<Manifest> read_manifest(...);   // a Manifest, or an Error
//   Result<void> save(...);                // nothing, or an Error
//   Result<Task, FieldError> read_task();  // the error type is a parameter
//
// A Result is made implicitly from a value or from an error, so a function
// returns either as it is. Asking a Result for what it does not hold (the
// value of an error, the error of a value) throws std::bad_variant_access.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lumeno {

// The error of most fallible operations: what went wrong, in words.
struct Error {
  std::string message;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : m_value(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return m_value.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(m_value); }
  const T& value() const& { return std::get<0>(m_value); }
  T&& value() && { return std::get<0>(std::move(m_value)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(m_value); }
  E&& error() && { return std::get<1>(std::move(m_value)); }

 private:
  std::variant<T, E> m_value;
};

// Nothing, or an error. A default-made one is a success.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : m_error(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return m_error.index() == 0; }
  explicit operator bool() const { return has_value(); }

  const E& error() const& { return std::get<1>(m_error); }
  E&& error() && { return std::get<1>(std::move(m_error)); }

 private:
  std::variant<std::monostate, E> m_error;
};

}  // namespace lumeno

#define LUMENO_CONCAT_INNER(a, b) a##b
#define LUMENO_CONCAT(a, b) LUMENO_CONCAT_INNER(a, b)

// Evaluates `expr` (a Result); returns its error from the enclosing function,
// or moves its value into `target` (a declaration or an lvalue).
#define LUMENO_TRY(target, expr)                                                                  \
  auto LUMENO_CONCAT(lumeno_try_, __LINE__) = (expr);                                             \
  if (!LUMENO_CONCAT(lumeno_try_, __LINE__)) return LUMENO_CONCAT(lumeno_try_, __LINE__).error(); \
  target = std::move(*LUMENO_CONCAT(lumeno_try_, __LINE__))

// Evaluates a Result<void> and returns its error from the enclosing function.
#define LUMENO_CHECK(expr)                          \
  do {                                              \
    auto lumeno_check = (expr);                     \
    if (!lumeno_check) return lumeno_check.error(); \
  } while (false)
