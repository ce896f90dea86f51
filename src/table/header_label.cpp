#include "table/header_label.h"

#include "table/text_lines.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace table {
namespace {

using text::TrimWhiteSpace;
using text::unicode::WordClass;

struct Run {
  WordClass kind;
  std::string text;
};

// Only called for valid UTF-8, so every decoded character is a real one.
std::string SplitWords(std::string_view text) {
  std::vector<Run> runs;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::DecodedChar decoded = text::DecodeUtf8(text, pos);
    const WordClass kind = text::unicode::WordClassOf(decoded.value);
    if (runs.empty() || runs.back().kind != kind) runs.push_back({kind, {}});
    runs.back().text.append(text.substr(pos, decoded.length));
    pos += decoded.length;
  }

  // "XMLFile" is "XML" and "File": the capital that starts a word leaves the acronym.
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    if (runs[i].kind != WordClass::Upper || runs[i + 1].kind != WordClass::Lower) continue;
    std::string& upper = runs[i].text;
    std::size_t last = upper.size() - 1;
    while (last > 0 && text::IsUtf8Continuation(upper[last])) --last;
    runs[i + 1].text.insert(0, upper, last);
    upper.erase(last);
  }

  std::string joined;
  for (const Run& run : runs) {
    if (run.text.empty() || run.text == "_" || text::IsWhiteSpaceOnly(run.text)) continue;
    if (!joined.empty()) joined.push_back(' ');
    joined.append(run.text);
  }
  return joined;
}

bool IsDigitOrSpace(char c) { return c == ' ' || (c >= '0' && c <= '9'); }

// A "." stays only between digits, spaces or the ends of the text (so "3 . 14" keeps it);
// the neighbours are judged on the text as it was before any "." was replaced.
void ReplaceSeparators(std::string& text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  const std::string before = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (before[i] != '.') continue;
    const bool openBefore = i == 0 || IsDigitOrSpace(before[i - 1]);
    const bool openAfter = i + 1 == before.size() || IsDigitOrSpace(before[i + 1]);
    if (!(openBefore && openAfter)) text[i] = ' ';
  }
}

// Bytes that are not valid UTF-8 are kept as they are rather than becoming U+FFFD.
std::string ToUpper(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const text::DecodedChar decoded = text::DecodeUtf8(text, pos);
    if (decoded.valid) {
      text::AppendUtf8(upper, text::unicode::SimpleUpper(decoded.value));
    } else {
      upper.append(text.substr(pos, decoded.length));
    }
    pos += decoded.length;
  }
  return upper;
}

}  // namespace

std::vector<std::string> PrepareHeaderLabel(std::string_view label, const DisplayRules& rules) {
  std::string text;
  AppendTabsExpanded(TrimWhiteSpace(label), rules, text);
  if (text::IsValidUtf8(text)) text = SplitWords(text);

  const bool hadText = !text.empty();
  ReplaceSeparators(text);
  std::string_view kept = TrimWhiteSpace(text);
  const std::string upper = ToUpper(kept.empty() && hadText ? std::string_view(" ") : kept);

  std::vector<std::string_view> parts;
  SplitLines(upper, parts);
  return {parts.begin(), parts.end()};
}

}  // namespace table
