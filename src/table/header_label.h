#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/display_rules.h"

namespace table {

/// The printed lines of one header label: White_Space trimmed, tabs expanded by `rules`,
/// split into words (valid UTF-8 only), "_" and most "." turned into spaces,
/// upper-cased by the simple case mapping, then cut at line feeds. A label that
/// only loses its content in the last steps prints as one space.
std::vector<std::string> PrepareHeaderLabel(std::string_view label, const DisplayRules& rules);

}  // namespace table
