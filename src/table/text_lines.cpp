/*
 * Scans a text once, either widening its tabs to spaces or cutting it at line feeds into views
 * without copying.
 */
#include "table/text_lines.h"

namespace table {

void AppendTabsExpanded(std::string_view text, const DisplayRules& rules, std::string& out) {
  std::size_t start = 0;
  for (std::size_t tab = text.find('\t'); tab != std::string_view::npos;
       tab = text.find('\t', start)) {
    out.append(text.substr(start, tab - start));
    out.append(static_cast<std::size_t>(rules.TabColumns()), ' ');
    start = tab + 1;
  }
  out.append(text.substr(start));
}

void SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  std::size_t start = 0;
  for (std::size_t feed = text.find('\n'); feed != std::string_view::npos;
       feed = text.find('\n', start)) {
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  // After a final line feed `start` equals text.size(), which substr accepts and turns into an
  // empty view.
  lines.push_back(text.substr(start));
}

}  // namespace table
