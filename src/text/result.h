#pragma once

#include <string>
#include <utility>

namespace text {

/// A value or an error text; the first error ends an operation and is handed up unchanged.
/// A failure always carries a text: one made with an empty text reads "unknown error", so
/// that it can never pass for a success.
template <class T>
class [[nodiscard]] Result {
 public:
  static Result Success(T value) { return Result(std::move(value), {}); }
  static Result Failure(std::string error) {
    if (error.empty()) error = "unknown error";
    return Result(T{}, std::move(error));
  }

  bool ok() const { return error_.empty(); }

  /// The value; T's empty state after a failure.
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }

  /// The error text; empty exactly when ok().
  const std::string& error() const& { return error_; }
  std::string&& error() && { return std::move(error_); }

 private:
  Result(T value, std::string error) : value_(std::move(value)), error_(std::move(error)) {}

  T value_;
  std::string error_;
};

}  // namespace text
