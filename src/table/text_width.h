#pragma once

#include <string_view>

#include "table/display_rules.h"

namespace table {

/// Columns that `text` (bytes, normally UTF-8) takes on a terminal under `rules`: per code
/// point, escape sequences removed, each invalid byte one U+FFFD. A lone ASCII byte is
/// one column (a tab rules.TabColumns()). Results are kept in the rules' width cache,
/// but for texts over WidthCache::kLongestKey bytes. Safe from several threads.
int TextWidth(std::string_view text, const DisplayRules& rules);

/// TextWidth without the lone-byte rule and the cache: the sum of the code point widths
/// after escape-sequence removal.
int UncachedTextWidth(std::string_view text, const DisplayRules& rules);

/// Columns of one code point under `rules`.
int CodePointWidth(char32_t c, const DisplayRules& rules);

}  // namespace table
