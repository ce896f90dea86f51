// Peak memory and time of whole quote runs (fxtally_local_run against the local HTTPS server,
// output thrown away) for answers of three shapes at about 1, 10 and 60 MB: ordinary quote
// records, empty records, and records with one long text each. The figures that matter are
// the peak against the body: what a run holds beyond the answer it read.
//
// Usage: bench_answer_memory [PROGRAM [LARGEST_MB]]: another build's fxtally_local_run, to
// compare, and the largest size to try (an answer that costs gigabytes may be left out).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "child_runs.h"
#include "support/local_https.h"

namespace {

constexpr char kOrdinary[] =
    "{\"currencyType\":\"014\",\"currencyCHName\":\"美元\",\"currencyENName\":\"USD\","
    "\"reference\":\"712.30\",\"foreignBuy\":\"711.50\",\"foreignSell\":\"714.50\","
    "\"cashBuy\":\"705.90\",\"cashSell\":\"714.50\",\"publishDate\":\"2023-09-20\","
    "\"publishTime\":\"10:30:00\"}";

std::string LongTextRecord() {
  std::string text;
  for (int i = 0; i < 4096; ++i) text += "美元 USD 711.50 ";  // 64 KiB of mixed text
  return "{\"currencyCHName\":\"" + text + "\",\"currencyENName\":\"USD\"}";
}

struct Shape {
  const char* name;
  std::string record;
};

// Writes an answer of `record`s of at least `bytes` bytes to `path`; returns its size.
std::size_t WriteAnswer(const std::string& path, const std::string& record, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string head = "{\"code\":0,\"message\":\"\",\"data\":[";
  out << head;
  std::size_t size = head.size();
  for (bool first = true; size < bytes; first = false) {
    if (!first) out << ',';
    out << record;
    size += record.size() + (first ? 0 : 1);
  }
  out << "]}";
  return size + 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : FXTALLY_BINARY_DIR "/fxtally_local_run";
  const std::size_t largest = argc > 2 ? std::stoul(argv[2]) : 60;
  const std::string roots = transport::testing::TestPkiDir() + "/root.pem";
  const std::string answer = FXTALLY_BINARY_DIR "/bench-answer.json";
  const std::string errors = FXTALLY_BINARY_DIR "/bench-answer-stderr.txt";
  const std::vector<Shape> shapes = {
      {"ordinary", kOrdinary}, {"empty {}", "{}"}, {"long texts", LongTextRecord()}};

  std::printf("Whole quote runs: peak memory against the answer, and time\n");
  std::printf("%-11s %9s %9s %12s %10s %9s %9s\n", "shape", "body MB", "peak MB", "peak - body",
              "peak/body", "seconds", "s per MB");
  for (const Shape& shape : shapes) {
    for (const std::size_t megabytes : {1, 10, 60}) {
      if (megabytes > largest) continue;
      const double body =
          static_cast<double>(WriteAnswer(answer, shape.record, megabytes * 1000000)) / 1e6;
      transport::testing::LocalHttpsServer server(R"({"responses": [{"body_file": ")" + answer +
                                                  R"("}]})");
      const bench::ChildRun run =
          bench::TimeChild({program, roots, std::to_string(server.port())}, errors);
      const double peak = static_cast<double>(run.peakKib) * 1024 / 1e6;
      const double seconds = run.micros / 1e6;
      std::printf("%-11s %9.1f %9.1f %12.1f %10.2f %9.2f %9.3f%s\n", shape.name, body, peak,
                  peak - body, peak / body, seconds, seconds / body,
                  run.status == 0 ? "" : "  (failed)");
    }
  }
  std::remove(answer.c_str());
  return 0;
}
