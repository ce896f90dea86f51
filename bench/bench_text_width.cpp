// Display width: uncached TextWidth against glibc (mbstowcs then wcswidth) on the same
// mixed Chinese and ASCII texts, cached TextWidth on the table's repeated short texts,
// and the size of the Unicode tables.

#include <wchar.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "table/display_rules.h"
#include "table/text_width.h"
#include "text/unicode_tables.h"

namespace {

using Clock = std::chrono::steady_clock;

// Texts like the quote table's cells and lines: Chinese names and labels, ASCII
// codes, prices and times, fullwidth punctuation; each one distinct.
std::vector<std::string> MixedTexts(std::size_t count) {
  const std::vector<std::string> names = {
      "美元",     "欧元",     "日元",     "港币", "英镑",   "澳大利亚元", "加拿大元",
      "新加坡元", "瑞士法郎", "新西兰元", "韩元", "泰国铢", "俄罗斯卢布", "南非兰特"};
  const std::vector<std::string> codes = {"USD", "EUR", "JPY", "HKD", "GBP", "AUD", "CAD",
                                          "SGD", "CHF", "NZD", "KRW", "THB", "RUB", "ZAR"};
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = names[i % names.size()];
    const std::string& code = codes[(i / 3) % codes.size()];
    // The price makes every text distinct, so that the cache-miss figure has no hits.
    const std::string price = std::to_string(100 + i / 100) + "." +
                              std::to_string(10 + i % 100 / 10) + std::to_string(i % 10);
    switch (i % 4) {
      case 0: texts.push_back(name + "（" + code + "）现汇买入价：" + price); break;
      case 1:
        texts.push_back("2025-11-" + std::to_string(10 + i % 20) +
                        " 09:30:" + std::to_string(10 + i % 50) + " 发布，" + name + " " + price);
        break;
      case 2: texts.push_back(name + " " + code + " " + price + " " + price + " 现钞卖出价"); break;
      default:
        texts.push_back("注：以上汇率仅供参考，" + name + "以实际交易为准。No." +
                        std::to_string(i));
        break;
    }
  }
  return texts;
}

// Best of several trials: the machine may be busy with other work.
template <typename Measure>
double SecondsFor(const std::vector<std::string>& texts, int rounds, long long& sink,
                  Measure measure) {
  double best = 1e300;
  for (int trial = 0; trial < 3; ++trial) {
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
      for (const std::string& text : texts) sink += measure(text);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

int GlibcWidth(const std::string& text) {
  wchar_t wide[256];
  const std::size_t n = std::mbstowcs(wide, text.c_str(), 256);
  if (n == static_cast<std::size_t>(-1)) return -1;
  return wcswidth(wide, n);
}

}  // namespace

int main() {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, "en_US.UTF-8")) {
    std::printf("no UTF-8 locale for the glibc comparison\n");
    return 1;
  }
  const table::DisplayRules rules = table::DecideDisplayRules();

  const std::vector<std::string> texts = MixedTexts(10000);
  std::size_t bytes = 0;
  int disagreements = 0;
  for (const std::string& text : texts) {
    bytes += text.size();
    if (table::UncachedTextWidth(text, rules) != GlibcWidth(text)) ++disagreements;
  }
  const int rounds = 10;
  const double calls = static_cast<double>(texts.size()) * rounds;
  long long sink = 0;

  // Alternating trials, so that both sides see the same load on the machine.
  double ours = 1e300;
  double glibc = 1e300;
  for (int trial = 0; trial < 5; ++trial) {
    ours = std::min(ours, SecondsFor(texts, rounds, sink, [&rules](const std::string& t) {
                      return table::UncachedTextWidth(t, rules);
                    }));
    glibc = std::min(glibc, SecondsFor(texts, rounds, sink, GlibcWidth));
  }
  // 10000 distinct texts cycled through an 8192-entry LRU cache: every call misses.
  const double missing = SecondsFor(
      texts, rounds, sink, [&rules](const std::string& t) { return table::TextWidth(t, rules); });

  // The table's pattern: a few dozen short texts, each measured many times.
  const std::vector<std::string> cells = {"币种",
                                          "缩写",
                                          "现汇买入价",
                                          "现钞买入价",
                                          "现汇卖出价",
                                          "现钞卖出价",
                                          "发布时间",
                                          "美元",
                                          "USD",
                                          "712.34",
                                          "709.56",
                                          "715.02",
                                          "2025-11-04 09:30:00",
                                          "欧元",
                                          "EUR",
                                          "823.10",
                                          "日元",
                                          "JPY",
                                          "4.6512",
                                          " ",
                                          ""};
  const int cachedRounds = 20000;
  const double cached = SecondsFor(cells, cachedRounds, sink, [&rules](const std::string& t) {
    return table::TextWidth(t, rules);
  });
  const double cachedCalls = static_cast<double>(cells.size()) * cachedRounds;

  std::printf(
      "texts: %zu mixed Chinese/ASCII, %.1f bytes each on average, %d width disagreements with "
      "glibc\n",
      texts.size(), static_cast<double>(bytes) / static_cast<double>(texts.size()), disagreements);
  std::printf("uncached TextWidth:          %7.1f ns/text  %7.1f MB/s\n", ours / calls * 1e9,
              static_cast<double>(bytes) * rounds / ours / 1e6);
  std::printf("glibc mbstowcs+wcswidth:     %7.1f ns/text  %7.1f MB/s\n", glibc / calls * 1e9,
              static_cast<double>(bytes) * rounds / glibc / 1e6);
  std::printf("speed ratio (glibc time / uncached TextWidth time): %.2f (target >= 1)\n",
              glibc / ours);
  std::printf("TextWidth, every call a cache miss: %7.1f ns/text\n", missing / calls * 1e9);
  std::printf("TextWidth, cached short texts:      %7.1f ns/call\n", cached / cachedCalls * 1e9);
  std::printf("Unicode tables static data: %zu bytes\n", text::unicode::StaticDataBytes());
  std::printf("(checksum %lld)\n", sink);
  return 0;
}
