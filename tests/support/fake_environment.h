#pragma once

#include <functional>
#include <map>
#include <string>

#include "table/display_rules.h"
#include "table/environment.h"
#include "table/width_mode.h"

namespace table {

using Variables = std::map<std::string, std::string, std::less<>>;

/// An environment that holds `variables` and nothing else; they must outlive it.
EnvironmentLookup Only(const Variables& variables);

/// The tab width of a run without any tab-width setting.
inline constexpr int kDefaultTabColumns = 8;

/// Display rules in `mode` with an empty width cache and a tab of `tabColumns` columns.
DisplayRules RulesIn(WidthMode mode, int tabColumns = kDefaultTabColumns);

}  // namespace table
