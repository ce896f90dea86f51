#pragma once

#include <string>
#include <vector>

#include "console/output_stream.h"
#include "table/display_rules.h"

namespace table {

/// The frame's glyphs, each one column wide.
struct GlyphSet {
  std::string Horizontal;
  std::string Vertical;
  std::string Junction;
};

inline const GlyphSet asciiFrame{"-", "|", "+"};

enum class TextAlign { Left, Center };

struct TableStyle {
  GlyphSet Frame;
  TextAlign BodyAlign = TextAlign::Left;
};

/// Writes the framed table, one write per line. Header cells are centred, body
/// cells take `style.BodyAlign`; widths are display widths under `rules`. Never fails.
void RenderTable(console::OutputStream& stream, const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows, const TableStyle& style,
                 const DisplayRules& rules);

}  // namespace table
