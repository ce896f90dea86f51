#pragma once

#include <functional>
#include <map>
#include <string>

#include "table/environment.h"
#include "table/width_mode.h"

namespace table {

using Variables = std::map<std::string, std::string, std::less<>>;

/// An environment that holds `variables` and nothing else; they must outlive it.
EnvironmentLookup Only(const Variables& variables);

/// Runs the start-up step with an environment that calls for `mode`, so that TextWidth
/// measures in that mode from an empty width cache.
void UseWidthMode(WidthMode mode);

}  // namespace table
