// Result<T>: either a value or a failure: the exact text the user may see, and its kind,
// on which code decides. Expected failures travel as values; exceptions are kept for
// programming errors.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace framework {

// What went wrong, as far as code needs to know: set where the failure is known (a library's
// error code, a status), so that no decision ever depends on the words of a message.
enum class FailureKind {
  other,
  certificate,         // the peer's certificate is not trusted, or it asks for the user's
  timed_out,
  host_not_found,
  connection,          // refused, closed, or no secure channel agreed
  proxy,               // the proxy, or choosing it, failed: the server was not reached
  sign_in_refused,     // the server refused the session's Kerberos sign-in
  client_certificate,  // the user's own certificate is missing, unusable or refused
  status,              // the answer's status is not the one expected
  too_large,           // more than the limit arrived
  stopped,             // the caller or the user stopped it
};

// A failure's text, tagged so that a Result<std::string> can tell it from a value.
struct Failure {
  std::string message;
  FailureKind kind = FailureKind::other;
};

inline Failure fail(std::string message, FailureKind kind = FailureKind::other) {
  return Failure{std::move(message), kind};
}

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
  FailureKind kind() const { return std::get<1>(checked(false)).kind; }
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
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return !failure_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }
  const std::string& error() const { return checked().message; }
  FailureKind kind() const { return checked().kind; }
  Failure failure() const { return checked(); }

 private:
  const Failure& checked() const {
    if (ok()) std::abort();
    return *failure_;
  }
  std::optional<Failure> failure_;
};

inline Result<void> success() { return {}; }

}  // namespace framework
