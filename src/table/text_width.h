#pragma once

#include <string_view>

#include "table/width_mode.h"

namespace table {

/// Columns that `text` (bytes, normally UTF-8) takes on a terminal: per code point,
/// escape sequences removed, each invalid byte one U+FFFD. A lone ASCII byte is
/// one column (a tab TabColumns()). Results are kept in the process-wide width
/// cache under the current mode, but for texts over WidthCache::kLongestKey bytes.
/// Safe from several threads.
int TextWidth(std::string_view text);

/// TextWidth without the lone-byte rule and the cache, under `mode`: the sum of the
/// code point widths after escape-sequence removal.
int UncachedTextWidth(std::string_view text, WidthMode mode);

/// Columns of one code point under `mode`.
int CodePointWidth(char32_t c, WidthMode mode);

}  // namespace table
