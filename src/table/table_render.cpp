#include "table/table_render.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "table/header_label.h"
#include "table/text_lines.h"
#include "table/text_width.h"

namespace table {
namespace {

// The prepared lines of one text: views into the caller's text or into the header's own
// prepared labels. Body lines keep their tabs, which are expanded only where a line is
// measured or written: a cell of millions of tabs is then never held expanded twice.
// Expanding a tab yields no line feed, so the lines are those of the expanded text.
struct CellLines {
  std::vector<std::string_view> lines;
};

constexpr std::string_view kNoText;

// One header or body row, prepared: N cells and the number of visual lines.
class PreparedRow {
 public:
  explicit PreparedRow(std::size_t columns) : cells_(columns) {}

  // At least as many columns as `texts` has: a row's missing texts are empty.
  void SetBody(RowSource::Row texts) {
    if (texts.size() > cells_.size()) cells_.resize(texts.size());
    for (std::size_t j = 0; j < cells_.size(); ++j) {
      SplitLines(j < texts.size() ? texts[j] : kNoText, cells_[j].lines);
    }
  }

  void SetHeader(const std::vector<std::vector<std::string>>& labels) {
    for (std::size_t j = 0; j < cells_.size(); ++j) {
      cells_[j].lines.assign(labels[j].begin(), labels[j].end());
    }
  }

  std::size_t Columns() const { return cells_.size(); }

  // At least one, so that even a table without columns has its content line.
  std::size_t VisualLines() const {
    std::size_t count = 1;
    for (const CellLines& cell : cells_) count = std::max(count, cell.lines.size());
    return count;
  }

  std::string_view Line(std::size_t column, std::size_t line) const {
    const auto& lines = cells_[column].lines;
    return line < lines.size() ? lines[line] : kNoText;
  }

  bool LineIsEmpty(std::size_t line) const {
    for (std::size_t j = 0; j < cells_.size(); ++j) {
      if (!Line(j, line).empty()) return false;
    }
    return true;
  }

 private:
  std::vector<CellLines> cells_;
};

// Calls `visit(line)` for every visual line that is printed: in a body row, the lines
// after the first that hold no text at all are dropped; header lines all print.
template <typename Visit>
void ForEachVisualLine(const PreparedRow& row, bool isBody, Visit&& visit) {
  const std::size_t count = row.VisualLines();
  for (std::size_t line = 0; line < count; ++line) {
    if (isBody && line > 0 && row.LineIsEmpty(line)) continue;
    visit(line);
  }
}

// Bytes of `text` once its tabs are expanded.
std::size_t ExpandedSize(std::string_view text, const DisplayRules& rules) {
  const auto tabs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\t'));
  return tabs == 0 ? text.size()
                   : text.size() + tabs * static_cast<std::size_t>(rules.TabColumns() - 1);
}

// The width of a line as printed, tabs expanded. TextWidth counts a tab as the spaces it
// becomes, so only a line with an escape sequence, which those spaces could complete, is
// expanded for measuring, into `scratch`.
int PrintedWidth(std::string_view line, const DisplayRules& rules, std::string& scratch) {
  if (line.find('\t') == std::string_view::npos || line.find('\x1b') == std::string_view::npos) {
    return TextWidth(line, rules);
  }
  scratch.clear();
  scratch.reserve(ExpandedSize(line, rules));
  AppendTabsExpanded(line, rules, scratch);
  return TextWidth(scratch, rules);
}

// Without control bytes a text measures the same inside its cell as alone (the spaces
// around it cannot join it into anything), so only a lone control character or an
// escape sequence can make the whole cell narrower than its pieces; the others skip
// a second measuring of a text that is new to the width cache. Tabs are spaces by then.
bool MayShrinkInCell(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

void AppendCell(std::string& line, std::string_view text, int textWidth, int columnWidth,
                TextAlign align, const DisplayRules& rules) {
  const std::size_t start = line.size();
  if (align == TextAlign::Left) {
    line.push_back(' ');
    AppendTabsExpanded(text, rules, line);
    line.append(static_cast<std::size_t>(columnWidth - 1 - textWidth), ' ');
  } else {
    const int spare = columnWidth - 2 - textWidth;
    line.append(static_cast<std::size_t>(spare / 2), ' ');
    line.push_back(' ');
    AppendTabsExpanded(text, rules, line);
    line.push_back(' ');
    line.append(static_cast<std::size_t>(spare - spare / 2), ' ');
  }
  if (!MayShrinkInCell(text)) return;
  const int cellWidth = TextWidth(std::string_view(line).substr(start), rules);
  if (cellWidth < columnWidth) line.append(static_cast<std::size_t>(columnWidth - cellWidth), ' ');
}

// Assembles each line in one buffer, sized before it is filled, so that the widest line is
// the only one held whole, and held once: no growth by doubling, no rule kept beside it.
class TableWriter {
 public:
  TableWriter(console::OutputStream& stream, const GlyphSet& frame, std::vector<int> widths,
              const DisplayRules& rules)
      : stream_(stream),
        frame_(frame),
        widths_(std::move(widths)),
        rules_(rules),
        textWidths_(widths_.size()) {}

  void WriteRule() {
    // The content lines' slack too, so that a table of plain text needs one buffer only.
    std::size_t size = frame_.Junction.size() * (widths_.size() + 1) + 1 + widths_.size();
    for (const int width : widths_)
      size += frame_.Horizontal.size() * static_cast<std::size_t>(width);
    Start(size);
    line_.append(frame_.Junction);
    for (const int width : widths_) {
      if (frame_.Horizontal.size() == 1) {
        line_.append(static_cast<std::size_t>(width), frame_.Horizontal[0]);
      } else {
        for (int i = 0; i < width; ++i) line_.append(frame_.Horizontal);
      }
      line_.append(frame_.Junction);
    }
    line_.push_back('\n');
    stream_.Write(line_);
  }

  void WriteContent(const PreparedRow& row, std::size_t visualLine, TextAlign align) {
    // A cell takes its text and w - d spaces, and at most one more where it shrinks.
    std::size_t size = frame_.Vertical.size() * (widths_.size() + 1) + 1 + widths_.size();
    for (std::size_t j = 0; j < widths_.size(); ++j) {
      const std::string_view text = row.Line(j, visualLine);
      textWidths_[j] = PrintedWidth(text, rules_, expanded_);
      size += ExpandedSize(text, rules_) + static_cast<std::size_t>(widths_[j] - textWidths_[j]);
    }
    std::string().swap(expanded_);  // not to be held beside the line being written
    Start(size);
    line_.append(frame_.Vertical);
    for (std::size_t j = 0; j < widths_.size(); ++j) {
      AppendCell(line_, row.Line(j, visualLine), textWidths_[j], widths_[j], align, rules_);
      line_.append(frame_.Vertical);
    }
    line_.push_back('\n');
    stream_.Write(line_);
  }

 private:
  void Start(std::size_t size) {
    line_.clear();
    if (size > line_.capacity()) {
      // Exactly this size, with the old buffer given back first: a string growing in place
      // would keep both for a moment and then take twice what it needs.
      std::string().swap(line_);
      line_.reserve(size);
    }
  }

  console::OutputStream& stream_;
  const GlyphSet& frame_;
  std::vector<int> widths_;
  const DisplayRules& rules_;
  std::vector<int> textWidths_;  // of the line being written
  std::string expanded_;         // a line with tabs, expanded for measuring
  std::string line_;
};

// The rows of a table held in memory.
class HeldRows : public RowSource {
 public:
  explicit HeldRows(const std::vector<std::vector<std::string>>& rows) : rows_(rows) {}

  void ForEachRow(const std::function<void(Row)>& visit) const override {
    std::vector<std::string_view> texts;
    for (const auto& row : rows_) {
      texts.assign(row.begin(), row.end());
      visit(texts);
    }
  }

 private:
  const std::vector<std::vector<std::string>>& rows_;
};

}  // namespace

void RenderTable(console::OutputStream& stream, const std::vector<std::string>& header,
                 const RowSource& rows, const TableStyle& style, const DisplayRules& rules) {
  // The first reading sizes the columns; no width is kept per row, so the writing
  // measures each line again (the width cache makes that cheap for the usual short texts).
  std::vector<int> columnWidths(header.size(), 2);
  std::string expanded;  // a line with tabs, expanded for measuring
  auto measure = [&](const PreparedRow& row, std::size_t line) {
    if (row.Columns() > columnWidths.size()) columnWidths.resize(row.Columns(), 2);
    for (std::size_t j = 0; j < row.Columns(); ++j) {
      const int width = PrintedWidth(row.Line(j, line), rules, expanded);
      columnWidths[j] = std::max(columnWidths[j], width + 2);
    }
  };
  PreparedRow bodyRow(header.size());
  bool hasRows = false;
  rows.ForEachRow([&](RowSource::Row texts) {
    hasRows = true;
    bodyRow.SetBody(texts);
    ForEachVisualLine(bodyRow, true, [&](std::size_t line) { measure(bodyRow, line); });
  });
  const std::size_t columns = columnWidths.size();

  std::vector<std::vector<std::string>> labels(columns);
  for (std::size_t j = 0; j < columns; ++j) {
    labels[j] =
        PrepareHeaderLabel(j < header.size() ? std::string_view(header[j]) : kNoText, rules);
  }
  PreparedRow headerRow(columns);
  headerRow.SetHeader(labels);
  ForEachVisualLine(headerRow, false, [&](std::size_t line) { measure(headerRow, line); });
  std::string().swap(expanded);

  TableWriter writer(stream, style.Frame, std::move(columnWidths), rules);
  writer.WriteRule();
  ForEachVisualLine(headerRow, false, [&](std::size_t line) {
    writer.WriteContent(headerRow, line, TextAlign::Center);
  });
  if (hasRows) writer.WriteRule();
  PreparedRow writtenRow(columns);
  rows.ForEachRow([&](RowSource::Row texts) {
    writtenRow.SetBody(texts);
    ForEachVisualLine(writtenRow, true, [&](std::size_t line) {
      writer.WriteContent(writtenRow, line, style.BodyAlign);
    });
  });
  writer.WriteRule();
}

void RenderTable(console::OutputStream& stream, const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows, const TableStyle& style,
                 const DisplayRules& rules) {
  RenderTable(stream, header, HeldRows(rows), style, rules);
}

}  // namespace table
