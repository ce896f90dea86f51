#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace table {

/// Value of an environment variable, "" when it is unset. The width rules treat an
/// empty variable exactly like an unset one, so one string is all they need.
using EnvironmentLookup = std::function<std::string(std::string_view name)>;

/// Reads the variables of this process.
std::string ProcessEnvironment(std::string_view name);

}  // namespace table
