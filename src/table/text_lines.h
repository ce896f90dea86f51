#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/display_rules.h"

namespace table {

/// Appends `text` to `out` with every tab replaced by `rules.TabColumns()` spaces.
/// The tab width is only asked for when a tab is actually met.
void AppendTabsExpanded(std::string_view text, const DisplayRules& rules, std::string& out);

/// Replaces `lines` by the parts of `text` between line feeds: "" gives one empty
/// line, a trailing "\n" an empty last line. The views point into `text`.
void SplitLines(std::string_view text, std::vector<std::string_view>& lines);

}  // namespace table
