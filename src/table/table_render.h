#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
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

/// The body rows of a table, handed out in order as often as asked. The renderer reads
/// them twice, once to size the columns and once to write them, so that a source can make
/// each row as it goes rather than hold them all.
class RowSource {
 public:
  using Row = std::span<const std::string_view>;

  virtual ~RowSource() = default;

  /// Calls `visit` with each row's texts, in the same order every time; the texts live
  /// until `visit` returns.
  virtual void ForEachRow(const std::function<void(Row)>& visit) const = 0;
};

/// Writes the framed table, one write per line. Header cells are centred, body
/// cells take `style.BodyAlign`; widths are display widths under `rules`. Never fails.
/// Beyond the rows' own texts it holds one row and the widest line at a time.
void RenderTable(console::OutputStream& stream, const std::vector<std::string>& header,
                 const RowSource& rows, const TableStyle& style, const DisplayRules& rules);

/// RenderTable over rows held in memory.
void RenderTable(console::OutputStream& stream, const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows, const TableStyle& style,
                 const DisplayRules& rules);

}  // namespace table
