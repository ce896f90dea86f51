/*
 * Checks text measurement from three sides: hand-picked texts with known widths, sweeps that
 * compare the fast code with the plain decoder and code point table, and tests of what a
 * DisplayRules object keeps between calls. That state is a width cache and a tab width that is
 * looked up on demand. TextWidth goes through the cache, while the sweeps call UncachedTextWidth
 * so that stored answers play no part. Tests that count cache entries or tab lookups therefore
 * start with new rules and depend on the order of their calls.
 */
#include "table/text_width.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/fake_environment.h"
#include "table/width_cache.h"
#include "text/utf8.h"

namespace table {
namespace {

// The second flag takes box drawing back to one column while other ambiguous characters stay at
// two: U+2500 measures 1, 2 and 1 in these three modes, U+2580 measures 1, 2 and 2.
constexpr WidthMode kNarrow{false, false};
constexpr WidthMode kAmbiguousWide{true, false};
constexpr WidthMode kNarrowBoxDrawing{true, true};

struct WidthCase {
  std::string text;
  int narrow;         // ambiguousWide off
  int ambiguousWide;  // ambiguousWide on
  int narrowBox;      // ambiguousWide and narrowBoxDrawing on
  const char* note;
};

TEST(TextWidth, MeasuresTextsInEveryMode) {
  // Kept apart from the text after it, because a hex escape in a literal takes in each hex digit
  // that follows. Some literals below are split for the same reason: \x07 directly before "abc"
  // would be read as one number.
  const std::string esc = "\x1b";
  // Escape sequences are taken out before decoding, so E4, a sequence, then B8 AD measures as one
  // ideograph of 2 columns. Bytes that form no valid character count 1 each, as in the surrogate's
  // 3. A control character counts 1 when it is the whole text and 0 inside a longer one. A
  // sequence without its end stays, and only its ESC adds nothing: "]0;title" gives 8.
  const std::vector<WidthCase> cases = {
      {"", 0, 0, 0, "empty"},
      {esc + "[31m" + esc + "[0m", 0, 0, 0, "only colour and reset sequences"},
      {"\u0301", 0, 0, 0, "lone combining acute accent"},
      {"e\u0301", 1, 1, 1, "e with combining acute"},
      {"\u00e9", 1, 2, 2, "precomposed e acute is ambiguous"},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 6, 6, 6, "family: ZWJ adds nothing"},
      {"\U0001F1E8\U0001F1F3", 4, 4, 4, "flag from regional indicators C N"},
      {"\U0001F44D\U0001F3FB", 4, 4, 4, "thumbs up with skin tone modifier"},
      {"\u2764\uFE0F", 1, 1, 1, "heart with variation selector 16"},
      {"\U0001F600", 2, 2, 2, "grinning face"},
      {"\uFF11", 2, 2, 2, "fullwidth digit one"},
      {"\uFF1A\uFF0C", 4, 4, 4, "fullwidth colon and comma"},
      {"/", 1, 1, 1, "solidus"},
      {"\u3000", 2, 2, 2, "ideographic space"},
      {"\uFF71", 1, 1, 1, "halfwidth katakana a"},
      {"\u00AD", 0, 0, 0, "soft hyphen"},
      {"\u00B0", 1, 2, 2, "degree sign"},
      {"\u00B1", 1, 2, 2, "plus-minus sign"},
      {"\u2500", 1, 2, 1, "box drawing light horizontal"},
      {"\u2573", 1, 2, 1, "last ambiguous box drawing character"},
      {"\u257F", 1, 1, 1, "box drawing that is not ambiguous"},
      {"\u2580", 1, 2, 2, "upper half block, just past box drawing"},
      {"\uE000", 1, 2, 2, "private use is ambiguous"},
      {"\uFFFD", 1, 1, 1, "replacement character is not ambiguous"},
      {"\u0300", 0, 0, 0, "combining grave: ambiguous but zero width wins"},
      {"\u302A", 0, 0, 0, "ideographic tone mark: wide but zero width wins"},
      {"\u200B\u2060\uFEFF", 0, 0, 0, "format characters"},
      {"\u2028\u2029", 0, 0, 0, "line and paragraph separators"},
      {"\U00030000", 2, 2, 2, "plane 3 ideograph"},
      {"\U0003FFFD", 2, 2, 2, "unassigned plane 3: wide by default"},
      {"\u0897", 1, 1, 1, "Mn only since Unicode 16.0: not zero width"},
      {"币种", 4, 4, 4, "label"},
      {"缩写", 4, 4, 4, "label"},
      {"现汇买入价", 10, 10, 10, "label"},
      {"发布时间", 8, 8, 8, "label"},
      {"2024-05-17 09:30:00", 19, 19, 19, "publish time"},
      {"美元 USD", 8, 8, 8, "mixed Chinese and ASCII"},
      {esc, 1, 1, 1, "single ESC byte"},
      {"\n", 1, 1, 1, "single line feed"},
      {"\x7f", 1, 1, 1, "single DEL"},
      {"\x01", 1, 1, 1, "single control byte"},
      {"a\nb", 2, 2, 2, "line feed inside a text adds 0"},
      {"a\x7f\x01" + esc, 1, 1, 1, "DEL, control and ESC inside a text add 0"},
      {"\xC2\x80\xC2\x9F", 0, 0, 0, "C1 controls"},
      {"\xC2\x9B"
       "31m",
       3, 3, 3, "8-bit CSI is not recognised; it is a C1 control"},
      {"\xFF", 1, 1, 1, "single invalid byte"},
      {"\x80", 1, 1, 1, "single continuation byte"},
      {"\xE4\xB8", 2, 2, 2, "truncated three-byte character"},
      {"a\xE4\xB8"
       "b",
       4, 4, 4, "truncated character between letters"},
      {"\xC0\xAF", 2, 2, 2, "overlong solidus"},
      {"\xED\xA0\x80", 3, 3, 3, "encoded surrogate"},
      {"\xF4\x90\x80\x80", 4, 4, 4, "beyond U+10FFFF"},
      {esc + "]0;title\x07"
             "abc",
       3, 3, 3, "OSC ended by BEL"},
      {esc + "]0;title" + esc + "\\abc", 3, 3, 3, "OSC ended by ST"},
      {esc + "]8;;http://x" + esc + "\\link" + esc + "]8;;" + esc + "\\", 4, 4, 4, "hyperlink"},
      {esc + "]0;title", 8, 8, 8, "unterminated OSC: ESC 0, the rest counts"},
      {esc + "]0;a\nb\x07"
             "c",
       6, 6, 6, "OSC with a line feed before BEL stays"},
      {esc + "]a" + esc + "]b\n" + esc +
           "]c\x07"
           "d",
       5, 5, 5, "unterminated OSCs up to the line feed stay, the one after it goes"},
      {[&] {
         // None of the 50000 starts has a terminator. A search that ran from each start to the end
         // of the text would pass over about 2.5 billion bytes, so this case also shows up a
         // quadratic scan by its running time.
         std::string many;
         for (int i = 0; i < 50000; ++i) many += esc + "]";
         return many;
       }(),
       50000, 50000, 50000, "many unterminated OSCs: each \"]\" counts"},
      {esc + "(Babc", 5, 5, 5, "character set designation is not removed"},
      {esc + "[31", 3, 3, 3, "CSI without a final byte stays"},
      {esc + "[" + esc + "[0mx", 2, 2, 2, "broken CSI stays, the next one goes"},
      {esc + "[1 qx", 1, 1, 1, "CSI with an intermediate byte"},
      {"中" + esc + "[1m文", 4, 4, 4, "sequence between ideographs"},
      {esc + "[38;5;208m\u00B0" + esc + "[0m", 1, 2, 2, "ambiguous inside colour"},
      {"\xE4" + esc + "[1m\xB8\xAD", 2, 2, 2, "a character a sequence cut in two is joined"},
      {"\xF0\x9F" + esc + "[m\x98" + esc + "]0;t\x07\x80!", 3, 3, 3, "joined across two sequences"},
      {"\xE4" + esc + "[mx\xB8", 3, 3, 3, "a cut character that the rest does not complete"},
      {"\xE4\xB8" + esc + "[m", 2, 2, 2, "cut short at the end"},
      {[&] {
         // The 5000 letters and one ideograph of 2 columns make 5002.
         std::string longText(5000, 'a');
         return longText + "\xE4" + esc + "[1m\xB8\xAD" + esc + "[0m";
       }(),
       5002, 5002, 5002, "too long for the cache, joined all the same"},
  };
  // Each mode is paired with a pointer to the member that holds its expected width, so one loop
  // serves the three columns of the table.
  for (const auto& [mode, column] : {std::pair{kNarrow, &WidthCase::narrow},
                                     std::pair{kAmbiguousWide, &WidthCase::ambiguousWide},
                                     std::pair{kNarrowBoxDrawing, &WidthCase::narrowBox}}) {
    // New rules for each mode start with an empty cache, so the first measurement of a text cannot
    // be answered from another mode.
    const DisplayRules rules = RulesIn(mode);
    for (const WidthCase& c : cases) {
      // Twice: the second answer comes from the cache.
      EXPECT_EQ(TextWidth(c.text, rules), c.*column)
          << c.note << " (ambiguousWide " << mode.ambiguousWide << ", narrowBoxDrawing "
          << mode.narrowBoxDrawing << ")";
      // One-byte ASCII texts and the text too long for the cache are measured afresh here and must
      // still give the same width.
      EXPECT_EQ(TextWidth(c.text, rules), c.*column) << c.note << " (cached)";
    }
  }
}

// The general decoder and the code point table, without the fast paths of TextWidth.
int ReferenceWidth(std::string_view text, const DisplayRules& rules) {
  int width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // Escape sequences are not removed here, so this is a fair reference only for texts without
    // ESC.
    const text::DecodedChar decoded = text::DecodeUtf8(text, pos);
    width += CodePointWidth(decoded.value, rules);
    pos += decoded.length;
  }
  return width;
}

TEST(TextWidth, EveryCodePointMeasuresAsItsTableRow) {
  const DisplayRules narrow = RulesIn(kNarrow);
  const DisplayRules ambiguousWide = RulesIn(kAmbiguousWide);
  const DisplayRules narrowBoxDrawing = RulesIn(kNarrowBoxDrawing);
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 form; their encoded bytes would count as three invalid ones,
    // not as one code point.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    text::AppendUtf8(text, c);
    // Pointers, because a braced list of the rules themselves would have to copy them.
    for (const DisplayRules* rules : {&narrow, &ambiguousWide, &narrowBoxDrawing}) {
      // Each mismatch is counted but only the first five are printed, so a broken table does not
      // flood the output with up to three failures per code point.
      if (UncachedTextWidth(text, *rules) != CodePointWidth(c, *rules) && ++wrong <= 5) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(TextWidth, EveryThreeByteSequenceDecodesLikeTheGeneralDecoder) {
  const DisplayRules narrow = RulesIn(kNarrow);
  // Valid or not, each lead byte E0..EF with any two following bytes (ESC aside,
  // which would start an escape sequence).
  int wrong = 0;
  for (int lead = 0xE0; lead <= 0xEF; ++lead) {
    for (int second = 0; second < 256; ++second) {
      for (int third = 0; third < 256; ++third) {
        if (second == 0x1B || third == 0x1B) continue;
        const char bytes[] = {static_cast<char>(lead), static_cast<char>(second),
                              static_cast<char>(third)};
        // The length is given because the array has no terminator and the bytes may include 00.
        const std::string_view text(bytes, 3);
        if (UncachedTextWidth(text, narrow) != ReferenceWidth(text, narrow) && ++wrong <= 5) {
          ADD_FAILURE() << std::hex << lead << " " << second << " " << third;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(TextWidth, TabsCountTabColumns) {
  for (const int tab : {1, kDefaultTabColumns, 32}) {
    const DisplayRules rules = RulesIn(kNarrow, tab);
    EXPECT_EQ(TextWidth("\t", rules), tab);
    // A tab has a fixed width and does not advance to a tab stop: with 32 columns this text is 34
    // wide, where a stop at column 32 would give 33.
    EXPECT_EQ(TextWidth("a\tb", rules), 2 + tab);
    EXPECT_EQ(TextWidth("\t\u4E2D\t", rules), 2 + 2 * tab);
    EXPECT_EQ(UncachedTextWidth("\t", rules), tab);
  }
}

// Finding the tab width may read files: only a text that holds a tab asks for it, once.
TEST(TextWidth, TabWidthIsFoundOnlyAtTheFirstTab) {
  int finds = 0;
  // The lambda refers to finds, which is declared first and so outlives the rules.
  const DisplayRules rules(kNarrow, [&finds] {
    ++finds;
    return 4;
  });
  for (const char* text : {"a", "\x1b", "币种", "a b\n", "\x1b[1mx\x1b[0m"}) TextWidth(text, rules);
  EXPECT_EQ(finds, 0);
  EXPECT_EQ(TextWidth("a\tb", rules), 6);
  EXPECT_EQ(TextWidth("\t", rules), 4);
  EXPECT_EQ(TextWidth("\t\t\x1b[m", rules), 8);
  // The first text with a tab ran the lookup; the two after it reused the 4 columns, the last as 2
  // tabs of 4 and a sequence of 0.
  EXPECT_EQ(finds, 1);
}

TEST(TextWidth, CacheIsKeyedByModeAndSkippedForSingleBytes) {
  const DisplayRules narrow = RulesIn(kNarrow);
  // A reference into the rules' own cache, so it shows what later calls to TextWidth add.
  WidthCache& cache = narrow.Cache();
  ASSERT_EQ(cache.Size(), 0u);

  EXPECT_EQ(TextWidth("x", narrow), 1);
  EXPECT_EQ(cache.Size(), 0u) << "a one-byte ASCII text bypasses the cache";

  EXPECT_EQ(TextWidth("\u00B1", narrow), 1);
  // The flag in the key is ambiguousWide. An entry made in narrow mode must not answer for wide
  // mode, where the same character takes 2 columns.
  EXPECT_EQ(cache.Find(false, "\u00B1"), 1);
  EXPECT_EQ(cache.Find(true, "\u00B1"), std::nullopt);

  const DisplayRules wide = RulesIn(kAmbiguousWide);
  EXPECT_EQ(TextWidth("\u00B1", wide), 2);
  EXPECT_EQ(wide.Cache().Find(true, "\u00B1"), 2);
  EXPECT_EQ(cache.Find(true, "\u00B1"), std::nullopt) << "each set of rules has its own cache";

  // The key is the text before escape removal.
  const std::string coloured = "\x1b[1mab\x1b[0m";
  EXPECT_EQ(TextWidth(coloured, wide), 2);
  EXPECT_EQ(wide.Cache().Find(true, coloured), 2);
  EXPECT_EQ(wide.Cache().Find(true, "ab"), std::nullopt);
}

TEST(TextWidth, MeasuresFromSeveralThreads) {
  const DisplayRules rules = RulesIn(kNarrow);
  std::vector<std::thread> threads;
  // One counter per thread, sized before the threads start, so no two threads write the same
  // element and nothing is reallocated under them.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The rules, and with them the cache, are shared by reference; t is copied because the loop
    // goes on changing it.
    threads.emplace_back([t, &wrong, &rules] {
      // 7 and 9000 have no common factor, so the 5000 texts of one thread are all different.
      for (int i = 0; i < 5000; ++i) {
        // Overlapping texts across threads, more of them than the cache holds.
        const std::string text = "汇率" + std::to_string((i * 7 + t) % 9000);
        // The two ideographs are 6 bytes and 4 columns, and each digit after them is one byte and
        // one column: "汇率42" has 8 bytes and measures 6.
        const int expected = 4 + static_cast<int>(text.size() - 6);
        if (TextWidth(text, rules) != expected) ++wrong[t];
      }
    });
  }
  // The counters may be read only after the joins, and destroying a thread that is still joinable
  // would end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace table
