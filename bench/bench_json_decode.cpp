// Decoding speed and memory of a large quote answer, built in memory.
// Memory is counted by replacing the global operator new/delete for this program:
// every C++ allocation carries its size, so the live and peak heap bytes are exact.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "feed/json_decode.h"
#include "json/json_syntax.h"

namespace {

// Both counters are constant-initialised, so allocations made before main starts are already
// counted correctly. They are plain integers, which holds only while a single thread allocates.
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;
// Room for the size stored in front of each block. Using the strictest ordinary alignment keeps
// the pointer handed out as well aligned as the one malloc returned.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* CountedAlloc(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  // Thrown before the counters change, so a failed request leaves them as they were.
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  liveBytes += size;
  peakBytes = std::max(peakBytes, liveBytes);
  return static_cast<char*>(block) + kHeader;
}

// Takes the size from the header, so the pointer must have come from CountedAlloc. Null has no
// header and is a legal argument to delete, hence the early return.
void CountedFree(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  liveBytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

struct Currency {
  const char* type;
  const char* chName;
  const char* enName;
  double rate;
};

constexpr Currency kCurrencies[] = {
    {"014", "美元", "USD", 712.30},     {"038", "欧元", "EUR", 760.12},
    {"027", "日元", "JPY", 4.83},       {"013", "港币", "HKD", 91.05},
    {"012", "英镑", "GBP", 880.40},     {"029", "澳大利亚元", "AUD", 458.77},
    {"028", "加拿大元", "CAD", 527.90}, {"015", "瑞士法郎", "CHF", 795.31},
    {"018", "新加坡元", "SGD", 521.63}, {"081", "澳门元", "MOP", 88.40},
    {"087", "新西兰元", "NZD", 421.18}, {"023", "挪威克朗", "NOK", 66.92},
    {"021", "瑞典克朗", "SEK", 64.87},  {"022", "丹麦克朗", "DKK", 101.94},
    {"070", "南非兰特", "ZAR", 38.21},  {"088", "韩元", "KRW", 0.5312},
    {"084", "泰国铢", "THB", 19.87},    {"072", "俄罗斯卢布", "RUB", 7.51},
};

// Records come to roughly 230 bytes, so reserving 300 for each avoids regrowth and record[512] has
// room to spare.
std::string BuildBody(std::size_t records) {
  std::string body = "{\"code\":0,\"message\":\"success\",\"data\":[";
  body.reserve(records * 300);
  char record[512];
  for (std::size_t i = 0; i < records; ++i) {
    const Currency& c = kCurrencies[i % std::size(kCurrencies)];
    // Runs from 0 to 0.996. As 997 and the 18 currencies share no factor, a pairing of currency
    // and drift returns only after 17,946 records.
    const double drift = static_cast<double>(i % 997) / 1000.0;
    const double mid = c.rate + drift;
    // The date and time stay valid for every index: record 3661 gets day 1 + 3661 % 28 = 22 and
    // time 01:01:01.
    std::snprintf(record, sizeof record,
                  "%s{\"currencyType\":\"%s\",\"currencyCHName\":\"%s\",\"currencyENName\":\"%s\","
                  "\"reference\":\"%.2f\",\"foreignBuy\":\"%.2f\",\"foreignSell\":\"%.2f\","
                  "\"cashBuy\":\"%.2f\",\"cashSell\":\"%.2f\",\"publishDate\":\"2023-09-%02zu\","
                  "\"publishTime\":\"%02zu:%02zu:%02zu\"}",
                  i == 0 ? "" : ",", c.type, c.chName, c.enName, mid, mid - 0.8, mid + 2.2,
                  mid - 6.4, mid + 2.2, 1 + i % 28, i / 3600 % 24, i / 60 % 60, i % 60);
    body += record;
  }
  body += "]}";
  return body;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

// All these forms must be replaced together: a block obtained elsewhere would reach CountedFree
// without a header.
void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* pointer) noexcept { CountedFree(pointer); }
void operator delete[](void* pointer) noexcept { CountedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { CountedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { CountedFree(pointer); }

int main() {
  constexpr std::size_t kRecords = 150000;
  constexpr int kRounds = 5;
  const std::string body = BuildBody(kRecords);
  const double megabytes = static_cast<double>(body.size()) / 1e6;

  double bestSyntax = 1e9;
  double bestDecode = 1e9;
  std::size_t extraPeak = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    const std::string syntaxError = json::CheckJsonSyntax(body);
    bestSyntax = std::min(bestSyntax, Seconds(std::chrono::steady_clock::now() - start));
    if (!syntaxError.empty()) {
      std::fprintf(stderr, "syntax check failed: %s\n", syntaxError.c_str());
      return 1;
    }

    // Copied before the baseline and the clock start, so the copy is neither timed nor counted as
    // decoding memory.
    std::string answer = body;  // the decoder keeps the answer it reads
    const std::size_t baseline = liveBytes;
    // Without this reset the peak could still be that of an earlier round.
    peakBytes = liveBytes;
    start = std::chrono::steady_clock::now();
    text::Result<feed::GetLatestBody> decoded = feed::DecodeGetLatestBody(std::move(answer));
    std::size_t visited = 0;
    bool lastNamed = false;
    if (decoded.ok()) {
      // Walking the records inside the timed span charges their cost to decoding, whether they are
      // built up front or during the walk.
      decoded.value().Data.ForEach([&](const feed::GetLatestData& record) {
        ++visited;
        lastNamed = !record.CurrencyCHName.empty();
      });
    }
    bestDecode = std::min(bestDecode, Seconds(std::chrono::steady_clock::now() - start));
    // Unlike the times, this is overwritten, so the last round's figure is printed.
    extraPeak = peakBytes - baseline;
    if (!decoded.ok() || visited != kRecords || !lastNamed) {
      std::fprintf(stderr, "decoding failed: %s\n", decoded.error().c_str());
      return 1;
    }
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double size = static_cast<double>(body.size());
  std::printf("JSON decode of a quote body: %zu records, %.1f MB (best of %d rounds)\n", kRecords,
              megabytes, kRounds);
  std::printf("  syntax check alone:        %8.1f MB/s  (%.1f ms)\n", megabytes / bestSyntax,
              bestSyntax * 1e3);
  std::printf("  decode, every record read: %8.1f MB/s  (%.1f ms)\n", megabytes / bestDecode,
              bestDecode * 1e3);
  std::printf("  heap peak during decode, beyond the body:  %.2f x body size (%.1f MB)\n",
              static_cast<double>(extraPeak) / size, static_cast<double>(extraPeak) / 1e6);
  // Adds back the answer copy that the baseline had absorbed: an extra peak of half the body
  // prints as 1.50.
  std::printf("  heap peak including the body itself:       %.2f x body size\n",
              static_cast<double>(extraPeak) / size + 1.0);
  // Linux reports ru_maxrss in KiB, hence the 1024. It also covers the original body, which stays
  // alive beside the copy.
  std::printf("  process max RSS (getrusage, whole run):    %.2f x body size\n",
              static_cast<double>(usage.ru_maxrss) * 1024.0 / size);
  return 0;
}
