// A value or an error text, shaped like std::expected (which GCC 12 lacks).
// Fallible host operations return it instead of throwing.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lumeno {

// The failure side of a Result; its message is what error() returns.
struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a function returning Result<T> can return a T or an Error
  // directly.
  Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_value.index() == 0; }
  explicit operator bool() const { return ok(); }

  // value() and error() use std::get, which throws std::bad_variant_access on the other
  // alternative, so check ok() first.
  T& value() & { return std::get<0>(m_value); }
  const T& value() const& { return std::get<0>(m_value); }
  T&& value() && { return std::get<0>(std::move(m_value)); }
  const std::string& error() const { return std::get<1>(m_value).message; }

 private:
  std::variant<T, Error> m_value;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // A default-constructed Result<void> is a success whose error() is empty.
  Result(Error error) : m_error(std::move(error.message)), m_failed(true) {}

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_error; }

 private:
  std::string m_error;
  bool m_failed = false;
};

}  // namespace lumeno
