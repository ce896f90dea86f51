#pragma once

#include <functional>
#include <map>
#include <string>

#include "table/environment.h"

namespace table {

using Variables = std::map<std::string, std::string, std::less<>>;

/// An environment that holds `variables` and nothing else; they must outlive it.
EnvironmentLookup Only(const Variables& variables);

}  // namespace table
