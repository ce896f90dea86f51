// The table over any header and records: TextWidth, TabColumns, the header-label rules and
// RenderTable. Every line of a rendered table must have the same display width, unless a
// text opens a control sequence or an OSC that the frame around it could close.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/captured_stream.h"
#include "table/display_rules.h"
#include "table/header_label.h"
#include "table/table_render.h"
#include "table/text_width.h"
#include "text/utf8.h"

namespace {

void Check(bool ok, const char* what, std::string_view text = {}) {
  if (ok) return;
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

bool OpensSequence(std::string_view text) {
  return text.find("\x1b[") != std::string_view::npos ||
         text.find("\x1b]") != std::string_view::npos;
}

// The measure as written down, step by step and with nothing cached or skipped: the
// escape sequences removed into a copy in one pass from the left, then the code point
// widths of what is left added up, each invalid byte one U+FFFD.
int PlainWidth(std::string_view text, const table::DisplayRules& rules) {
  std::string kept;
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '\x1b' && pos + 1 < text.size() && text[pos + 1] == '[') {
      std::size_t end = pos + 2;
      while (end < text.size() && text[end] >= 0x30 && text[end] <= 0x3F) ++end;
      while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2F) ++end;
      if (end < text.size() && text[end] >= 0x40 && text[end] <= 0x7E) {
        pos = end + 1;
        continue;
      }
    }
    if (text[pos] == '\x1b' && pos + 1 < text.size() && text[pos + 1] == ']') {
      std::size_t end = 0;
      for (std::size_t at = pos + 2; at < text.size() && text[at] != '\n'; ++at) {
        if (text[at] == '\x07') end = at + 1;
        if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '\\') end = at + 2;
        if (end != 0) break;
      }
      if (end != 0) {
        pos = end;
        continue;
      }
    }
    kept.push_back(text[pos++]);
  }
  int width = 0;
  for (std::size_t pos = 0; pos < kept.size();) {
    const text::DecodedChar c = text::DecodeUtf8(kept, pos);
    width += table::CodePointWidth(c.value, rules);
    pos += c.length;
  }
  return width;
}

void CheckWidth(std::string_view text, const table::DisplayRules& rules) {
  const int width = table::TextWidth(text, rules);
  Check(width >= 0, "a negative width", text);
  if (text.size() != 1) {
    Check(width == table::UncachedTextWidth(text, rules), "the cache changed a width", text);
    Check(width == PlainWidth(text, rules), "a width other than the plain measure gives", text);
  }
}

void CheckLabel(std::string_view label, const table::DisplayRules& rules) {
  const std::vector<std::string> lines = table::PrepareHeaderLabel(label, rules);
  Check(!lines.empty(), "a label without lines", label);
  for (const std::string& line : lines) {
    Check(line.find('\n') == std::string::npos && line.find('\t') == std::string::npos,
          "a label line with a line feed or a tab", label);
  }
  if (text::IsValidUtf8(label)) {
    for (const std::string& line : lines) {
      Check(text::IsValidUtf8(line), "a valid label turned invalid", label);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Decided once, as the program does at start-up; the width cache then fills across inputs.
  static const table::DisplayRules rules = table::DecideDisplayRules();
  const int tab = rules.TabColumns();
  Check(tab >= 1 && tab <= 32, "a tab width out of range");

  bool sequences = false;
  std::vector<std::string> header(in.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (std::string& label : header) {
    label = in.ConsumeRandomLengthString(48);
    CheckLabel(label, rules);
    sequences = sequences || OpensSequence(label);
  }
  std::vector<std::vector<std::string>> rows(in.ConsumeIntegralInRange<std::size_t>(0, 5));
  for (auto& row : rows) {
    row.resize(in.ConsumeIntegralInRange<std::size_t>(0, 9));
    for (std::string& text : row) {
      text = in.ConsumeRandomLengthString(48);
      CheckWidth(text, rules);
      sequences = sequences || OpensSequence(text);
    }
  }
  // Widths add up across valid UTF-8 without escape sequences, lone bytes aside.
  if (rows.size() >= 1 && rows[0].size() >= 2) {
    const std::string& a = rows[0][0];
    const std::string& b = rows[0][1];
    if (a.size() > 1 && b.size() > 1 && text::IsValidUtf8(a) && text::IsValidUtf8(b) &&
        a.find('\x1b') == std::string::npos && b.find('\x1b') == std::string::npos) {
      Check(
          table::TextWidth(a + b, rules) == table::TextWidth(a, rules) + table::TextWidth(b, rules),
          "widths do not add up", a + b);
    }
  }

  const table::TableStyle style{
      table::asciiFrame, in.ConsumeBool() ? table::TextAlign::Left : table::TextAlign::Center};
  console::testing::CapturedStream out;
  table::RenderTable(out, header, rows, style, rules);

  const std::vector<std::string>& lines = out.Writes();
  Check(lines.size() >= 3, "a table of fewer than three lines");
  Check(lines.front() == lines.back(), "top and bottom rules differ", lines.back());
  for (const std::string& line : lines) {
    Check(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1,
          "a write that is not one whole line", line);
  }
  if (sequences) return 0;
  const std::string_view rule(lines.front().data(), lines.front().size() - 1);
  const int width = table::UncachedTextWidth(rule, rules);
  for (const std::string& line : lines) {
    const std::string_view content(line.data(), line.size() - 1);
    Check(table::UncachedTextWidth(content, rules) == width, "a line of another width", line);
  }
  return 0;
}
