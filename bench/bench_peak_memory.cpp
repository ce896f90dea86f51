// Peak memory of a whole quote run whose answer holds one huge cell: a currency name of N
// "\t" escapes with TABWIDTH=32, so that every line of the table is 32 N columns wide.
// Each size runs in a child process of its own; the figures are its peak resident set
// against the body and the widest line written. The coloured case starts the name with a
// colour sequence, which makes every measuring of the cell remove escape sequences.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/output_stream.h"
#include "fxtally/run_flow.h"
#include "table/display_rules.h"

namespace {

// Discards the output but keeps its size and the longest write.
class CountingStream : public console::OutputStream {
 public:
  void Write(std::string_view bytes) override {
    total += bytes.size();
    widest = std::max(widest, bytes.size());
  }
  std::size_t total = 0;
  std::size_t widest = 0;
};

// Hands its body over once, as the real client does: no copy of it stays behind.
class OneAnswer : public feed::QuoteTransport {
 public:
  explicit OneAnswer(std::string body) : body_(std::move(body)) {}
  text::Result<feed::HttpResponse> Exchange(const feed::HttpRequest&) override {
    return text::Result<feed::HttpResponse>::Success({200, {}, std::move(body_)});
  }

 private:
  std::string body_;
};

struct Figures {
  double bodyMb, widestMb, outputMb, peakMb, seconds;
  int exitStatus;
  bool outOfMemoryLine;
};

Figures RunInChild(std::size_t escapes, bool coloured) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    setenv("TABWIDTH", "32", 1);
    std::string body = "{\"code\":0,\"data\":[{\"currencyCHName\":\"";
    if (coloured) body += "\\u001b[1m";
    body.reserve(body.size() + 2 * escapes + 8);
    for (std::size_t i = 0; i < escapes; ++i) body += "\\t";
    body += "\"}]}";
    const double bodyMb = static_cast<double>(body.size()) / 1e6;
    OneAnswer transport(std::move(body));
    CountingStream out;
    CountingStream err;
    const auto start = std::chrono::steady_clock::now();
    const int status = fxtally::Run({"fxtally"}, out, err, transport, table::DecideDisplayRules());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const Figures figures{bodyMb,
                          static_cast<double>(out.widest) / 1e6,
                          static_cast<double>(out.total) / 1e6,
                          static_cast<double>(usage.ru_maxrss) / 1e3,
                          seconds,
                          status,
                          err.total > 0};
    if (write(pipeFds[1], &figures, sizeof figures) != sizeof figures) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  Figures figures{};
  const bool read = ::read(pipeFds[0], &figures, sizeof figures) == sizeof figures;
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read) {
    std::fprintf(stderr, "the child for %zu escapes failed\n", escapes);
    std::exit(1);
  }
  return figures;
}

}  // namespace

int main() {
  std::printf("%12s %9s %9s %12s %11s %10s %12s %10s %7s\n", "escapes", "colour", "body MB",
              "widest line", "output MB", "peak MB", "peak/widest", "peak/body", "seconds");
  const std::pair<std::size_t, bool> cases[] = {
      {300'000, false}, {3'000'000, false}, {3'000'000, true}, {30'000'000, false}};
  for (const auto& [escapes, coloured] : cases) {
    const Figures f = RunInChild(escapes, coloured);
    std::printf("%12zu %9s %9.1f %9.1f MB %11.1f %10.1f %12.2f %10.1f %7.2f%s\n", escapes,
                coloured ? "yes" : "no", f.bodyMb, f.widestMb, f.outputMb, f.peakMb,
                f.peakMb / f.widestMb, f.peakMb / f.bodyMb, f.seconds,
                f.exitStatus != 0 || f.outOfMemoryLine ? "  (failed)" : "");
  }
  return 0;
}
