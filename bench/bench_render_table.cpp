// RenderTable on 1,000 to 1,000,000 quote rows: time, growth per tenfold step, peak
// memory, and the same 100,000 rows through Python's prettytable for comparison.
// Times are the best of a few runs, as wall time and as this thread's CPU time; the
// CPU time is the steadier figure on a machine shared with other work.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "console/output_stream.h"
#include "quotes/print_table.h"
#include "table/display_rules.h"
#include "table/table_render.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Discards the table but keeps the figures that show it was all written.
class CountingStream : public console::OutputStream {
 public:
  void Write(std::string_view bytes) override {
    bytes_ += bytes.size();
    ++writes_;
  }
  std::size_t bytes_ = 0;
  std::size_t writes_ = 0;
};

struct Currency {
  const char* chName;
  const char* enName;
  double rate;  // renminbi per 100 units
};

constexpr Currency kCurrencies[] = {
    {"美元", "USD", 711.64},     {"港币", "HKD", 91.42},           {"日元", "JPY", 4.6213},
    {"欧元", "EUR", 820.15},     {"英镑", "GBP", 933.48},          {"瑞士法郎", "CHF", 884.06},
    {"加拿大元", "CAD", 505.77}, {"澳大利亚元", "AUD", 463.9},     {"新加坡元", "SGD", 546.12},
    {"丹麦克朗", "DKK", 109.87}, {"挪威克朗", "NOK", 70.31},       {"瑞典克朗", "SEK", 74.95},
    {"新西兰元", "NZD", 402.58}, {"澳门元", "MOP", 88.71},         {"泰国铢", "THB", 21.93},
    {"韩国元", "KRW", 0.4921},   {"俄罗斯卢布", "RUB", 8.79},      {"南非兰特", "ZAR", 40.82},
    {"新台币", "TWD", 23.05},    {"马来西亚林吉特", "MYR", 169.4},
};

std::string Price(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.4f" : "%.2f", value);
  return text;
}

// Prices wander a little from row to row, so most price texts are new to the width cache;
// names repeat as they do in the real answer.
Rows QuoteRows(std::size_t count) {
  std::mt19937 random(20251105);
  std::uniform_real_distribution<double> drift(-0.02, 0.02);
  Rows rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Currency& c = kCurrencies[i % std::size(kCurrencies)];
    const double mid = c.rate * (1 + drift(random));
    char published[32];
    std::snprintf(published, sizeof published, "2025-11-%02zu %02zu:%02zu:00", 1 + i / 1440 % 28,
                  i / 60 % 24, i % 60);
    rows.push_back({c.chName, c.enName, Price(mid * 0.998), Price(mid * 0.992), Price(mid * 1.002),
                    Price(mid * 1.002), published});
  }
  return rows;
}

const std::vector<std::string> kHeader(quotes::headerLabels.begin(), quotes::headerLabels.end());

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
  double wallSeconds;
  double cpuSeconds;
  std::size_t bytes;
};

// Each run starts with an empty width cache, as the program's one table does; a warm
// cache would flatter the small tables, whose texts all fit in it.
Timing BestOf(const Rows& rows, int repeats) {
  Timing best{1e300, 1e300, 0};
  for (int i = 0; i < repeats; ++i) {
    const table::DisplayRules rules = table::DecideDisplayRules();  // with an empty width cache
    CountingStream stream;
    const double cpuStart = ThreadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    table::RenderTable(stream, kHeader, rows,
                       table::TableStyle{table::asciiFrame, table::TextAlign::Left}, rules);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = ThreadCpuSeconds() - cpuStart;
    best.wallSeconds = std::min(best.wallSeconds, wall);
    best.cpuSeconds = std::min(best.cpuSeconds, cpu);
    best.bytes = stream.bytes_;
  }
  return best;
}

void PrintTiming(std::size_t rows, const Timing& timing, const Timing* previous) {
  std::printf("  %9zu rows: wall %9.2f ms, cpu %9.2f ms, %zu bytes", rows, timing.wallSeconds * 1e3,
              timing.cpuSeconds * 1e3, timing.bytes);
  if (previous != nullptr) {
    std::printf("  growth x%.1f wall, x%.1f cpu", timing.wallSeconds / previous->wallSeconds,
                timing.cpuSeconds / previous->cpuSeconds);
  }
  std::printf("\n");
}

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Runs in a process of its own, so that its peak is the 1,000,000-row case alone.
int MillionRowsChild() {
  const Rows rows = QuoteRows(1'000'000);
  const long inputKilobytes = ResidentKilobytes();
  const Timing timing = BestOf(rows, 3);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.6f %.6f %zu %ld %ld\n", timing.wallSeconds, timing.cpuSeconds, timing.bytes,
              inputKilobytes, usage.ru_maxrss);
  return 0;
}

// Times prettytable building and rendering the rows it was given: not the interpreter's
// start nor the reading of the file.
constexpr const char* kPrettyTableScript = R"(
import sys, time
from prettytable import PrettyTable
with open(sys.argv[1], encoding='utf-8') as f:
    lines = f.read().split('\n')
header = lines[0].split('\t')
rows = [line.split('\t') for line in lines[1:] if line]
wall, cpu = time.perf_counter(), time.process_time()
t = PrettyTable(header)
t.align = 'l'
t.add_rows(rows)
text = t.get_string()
print(time.perf_counter() - wall, time.process_time() - cpu, len(text.encode('utf-8')))
)";

bool PrettyTableSeconds(const Rows& rows, Timing& timing) {
  char path[] = "/tmp/bench_render_table_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  {
    std::ofstream file(path);
    for (std::size_t j = 0; j < kHeader.size(); ++j) file << (j ? "\t" : "") << kHeader[j];
    file << '\n';
    for (const auto& row : rows) {
      for (std::size_t j = 0; j < row.size(); ++j) file << (j ? "\t" : "") << row[j];
      file << '\n';
    }
  }
  const std::string scriptPath = std::string(path) + ".py";
  std::ofstream(scriptPath) << kPrettyTableScript;
  const std::string command = "/usr/bin/python3 " + scriptPath + " " + path;
  bool ok = false;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    ok = std::fscanf(pipe, "%lf %lf %zu", &timing.wallSeconds, &timing.cpuSeconds, &timing.bytes) ==
         3;
    ok = pclose(pipe) == 0 && ok;
  }
  std::remove(path);
  std::remove(scriptPath.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--million-rows") return MillionRowsChild();

  std::printf("RenderTable, 7 columns of quote texts, output discarded, width cache emptied\n"
              "before each run (growth target: at most about x11 per tenfold step):\n");
  const std::size_t counts[] = {1'000, 10'000, 100'000};
  const int repeats[] = {9, 7, 5};
  Timing previous{};
  Rows rowsFor100k;
  for (std::size_t i = 0; i < std::size(counts); ++i) {
    Rows rows = QuoteRows(counts[i]);
    const Timing timing = BestOf(rows, repeats[i]);
    PrintTiming(counts[i], timing, i == 0 ? nullptr : &previous);
    previous = timing;
    if (counts[i] == 100'000) rowsFor100k = std::move(rows);
  }
  const Timing ours100k = previous;

  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  const std::string command = std::string(self) + " --million-rows";
  Timing million{};
  long inputKilobytes = 0, peakKilobytes = 0;
  bool childOk = false;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    childOk = std::fscanf(pipe, "%lf %lf %zu %ld %ld", &million.wallSeconds, &million.cpuSeconds,
                          &million.bytes, &inputKilobytes, &peakKilobytes) == 5;
    childOk = pclose(pipe) == 0 && childOk;
  }
  if (!childOk) {
    std::printf("  1,000,000 rows: the child run failed\n");
    return 1;
  }
  PrintTiming(1'000'000, million, &previous);
  std::printf("  (1,000 rows make fewer distinct texts than the width cache holds, so nothing is\n"
              "   evicted yet; from 10,000 rows on every new price text evicts an entry)\n");
  std::printf("  peak memory, 1,000,000 rows (own process): %.1f MiB; the rows alone %.1f MiB,\n"
              "  so rendering adds %.1f MiB\n",
              peakKilobytes / 1024.0, inputKilobytes / 1024.0,
              (peakKilobytes - inputKilobytes) / 1024.0);

  Timing theirs{};
  if (!PrettyTableSeconds(rowsFor100k, theirs)) {
    std::printf("prettytable: the run failed (is python3-prettytable installed?)\n");
    return 1;
  }
  std::printf("prettytable 3 (/usr/bin/python3), same 100,000 rows, table building and rendering\n"
              "timed inside Python: wall %.2f ms, cpu %.2f ms, %zu bytes\n",
              theirs.wallSeconds * 1e3, theirs.cpuSeconds * 1e3, theirs.bytes);
  std::printf(
      "  RenderTable is x%.1f faster by wall time, x%.1f by cpu time (target: at least x20)\n",
      theirs.wallSeconds / ours100k.wallSeconds, theirs.cpuSeconds / ours100k.cpuSeconds);
  return 0;
}
