#include "table/text_width.h"

#include <algorithm>
#include <string>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace table {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// End of the control sequence ESC [ [0-?]* [ -/]* [@-~] starting at `pos`, or 0.
std::size_t ControlSequenceEnd(std::string_view text, std::size_t pos) {
  std::size_t end = pos + 2;
  while (end < text.size() && text[end] >= 0x30 && text[end] <= 0x3F) ++end;
  while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2F) ++end;
  if (end < text.size() && text[end] >= 0x40 && text[end] <= 0x7E) return end + 1;
  return 0;
}

// End of the OSC starting at `pos` with its BEL or ESC \ terminator, or 0 when a
// line feed or the end of the text comes first; `stop` then says where the search ended.
std::size_t OperatingSystemCommandEnd(std::string_view text, std::size_t pos, std::size_t& stop) {
  for (std::size_t end = pos + 2; end < text.size(); ++end) {
    if (text[end] == '\n') {
      stop = end;
      return 0;
    }
    if (text[end] == kBell) return end + 1;
    if (text[end] == kEscape && end + 1 < text.size() && text[end + 1] == '\\') return end + 2;
  }
  stop = text.size();
  return 0;
}

// Calls `keep(run)` for each run of `text` that is left once its escape sequences are
// removed, in order; the runs joined are the text that is measured.
template <class Keep>
void ForEachKeptRun(std::string_view text, Keep keep) {
  // An OSC that starts before a failed search's stop has no terminator either; knowing
  // that keeps a line of many "ESC ]" linear instead of quadratic.
  std::size_t unterminatedBefore = 0;
  std::size_t runStart = 0;
  for (std::size_t pos = text.find(kEscape); pos != std::string_view::npos;
       pos = text.find(kEscape, pos)) {
    std::size_t end = 0;
    if (pos + 1 < text.size()) {
      if (text[pos + 1] == '[') end = ControlSequenceEnd(text, pos);
      if (text[pos + 1] == ']' && pos >= unterminatedBefore) {
        end = OperatingSystemCommandEnd(text, pos, unterminatedBefore);
      }
    }
    if (end == 0) {
      ++pos;  // an ESC that starts no sequence stays
      continue;
    }
    if (pos > runStart) keep(text.substr(runStart, pos - runStart));
    runStart = pos = end;
  }
  if (runStart < text.size()) keep(text.substr(runStart));
}

int SumOfWidths(std::string_view text, const DisplayRules& rules) {
  int width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII runs dominate quote texts; count them without decoding.
    const std::size_t runStart = pos;
    while (pos < text.size() && text[pos] >= 0x20 && text[pos] < 0x7F) ++pos;
    width += static_cast<int>(pos - runStart);
    if (pos == text.size()) break;

    // Chinese text is almost all three-byte characters with a lead byte E1..EC or
    // EE..EF; with two continuation bytes after it such a sequence is always valid,
    // so it is decoded here. Every other byte goes to the general decoder.
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && pos + 2 < text.size() &&
        text::IsUtf8Continuation(text[pos + 1]) && text::IsUtf8Continuation(text[pos + 2])) {
      const char32_t c = ((lead & 0x0Fu) << 12) |
                         ((static_cast<unsigned char>(text[pos + 1]) & 0x3Fu) << 6) |
                         (static_cast<unsigned char>(text[pos + 2]) & 0x3Fu);
      width += CodePointWidth(c, rules);
      pos += 3;
      continue;
    }
    const text::DecodedChar decoded = text::DecodeUtf8(text, pos);
    width += CodePointWidth(decoded.value, rules);
    pos += decoded.length;
  }
  return width;
}

}  // namespace

int CodePointWidth(char32_t c, const DisplayRules& rules) {
  const WidthMode mode = rules.Mode();
  if (mode.narrowBoxDrawing && c >= 0x2500 && c <= 0x257F) return 1;
  if (c == '\t') return rules.TabColumns();
  if (c < 0x20 || c == 0x7F) return 0;
  if (c < 0x7F) return 1;
  using text::unicode::WidthClass;
  switch (text::unicode::WidthClassOf(c)) {
    case WidthClass::Zero: return 0;
    case WidthClass::Wide: return 2;
    case WidthClass::Ambiguous: return mode.ambiguousWide ? 2 : 1;
    case WidthClass::Other: break;
  }
  return 1;
}

int UncachedTextWidth(std::string_view text, const DisplayRules& rules) {
  if (text.find(kEscape) == std::string_view::npos) return SumOfWidths(text, rules);
  // The kept runs are measured where they lie rather than joined into a copy, which for a
  // huge cell would double what it costs. Only a character that a removed sequence cut in
  // two is put together, in `pending`, from the bytes on either side.
  int width = 0;
  std::string pending;
  ForEachKeptRun(text, [&](std::string_view run) {
    while (!run.empty()) {
      std::string_view complete;
      if (pending.empty()) {
        complete = run;
        run = {};
      } else {
        // A character is four bytes at most, so three more settle the one cut short.
        const std::size_t take = std::min<std::size_t>(run.size(), 3);
        pending.append(run.substr(0, take));
        run.remove_prefix(take);
        complete = pending;
      }
      // Up to a cut-short character at the end, measuring in pieces is measuring at once.
      const std::size_t tail = text::IncompleteTailLength(complete);
      width += SumOfWidths(complete.substr(0, complete.size() - tail), rules);
      std::string rest(complete.substr(complete.size() - tail));
      pending = std::move(rest);
    }
  });
  return width + SumOfWidths(pending, rules);
}

int TextWidth(std::string_view text, const DisplayRules& rules) {
  if (text.empty()) return 0;  // empty cells are common: no cache look-up for them
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) {
    return text[0] == '\t' ? rules.TabColumns() : 1;
  }
  if (text.size() > WidthCache::kLongestKey) return UncachedTextWidth(text, rules);
  WidthCache& cache = rules.Cache();
  const bool ambiguousWide = rules.Mode().ambiguousWide;
  if (const auto hit = cache.Find(ambiguousWide, text)) return *hit;
  const int width = UncachedTextWidth(text, rules);
  cache.Insert(ambiguousWide, text, width);
  return width;
}

}  // namespace table
