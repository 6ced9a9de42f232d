// Result<T>: either a value or the exact text of a failure the user may see.
// Expected failures travel as values; exceptions are kept for programming errors.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace framework {

// The text of a failure, tagged so that a Result<std::string> can tell it from a value.
struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : content_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure failure) : content_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const noexcept { return content_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Accessing the wrong alternative is a programming error and ends the process.
  T& value() & { return std::get<0>(checked(true)); }
  const T& value() const& { return std::get<0>(checked(true)); }
  T&& value() && { return std::move(std::get<0>(checked(true))); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(checked(false)).message; }
  Failure failure() const { return std::get<1>(checked(false)); }

 private:
  const std::variant<T, Failure>& checked(bool want_value) const {
    if (ok() != want_value) std::abort();
    return content_;
  }
  std::variant<T, Failure>& checked(bool want_value) {
    if (ok() != want_value) std::abort();
    return content_;
  }
  std::variant<T, Failure> content_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.message)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  const std::string& error() const {
    if (ok()) std::abort();
    return *error_;
  }
  Failure failure() const { return Failure{error()}; }

 private:
  std::optional<std::string> error_;
};

inline Result<void> success() { return {}; }

}  // namespace framework
