#pragma once

#include <string>
#include <utility>

namespace feed {

/// A value together with an error text. An empty error means success; the first
/// error ends an operation and is handed up unchanged.
template <class T>
struct Result {
  T value{};
  std::string error;

  bool ok() const { return error.empty(); }

  static Result Success(T value) { return {std::move(value), {}}; }
  static Result Failure(std::string error) { return {T{}, std::move(error)}; }
};

}  // namespace feed
