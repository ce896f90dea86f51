// (a) Trust set-up: the certificate work of one verification with the lazy pool, against
//     parsing all 148 roots up front.
// (b) A whole quote run in a fresh process (fxtally_local_run: the run flow with the
//     test-only client set-up) against a minimal client written with OpenSSL alone (the same
//     POST, trusting the test root only, the body read to its end, no JSON, no table) and
//     against the curl command line doing the same POST, all against one local HTTPS server;
//     fxtally and curl trust the 148 roots plus the test root that signs the server's chain.
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "child_runs.h"
#include "feed/get_latest.h"
#include "support/local_https.h"
#include "support/root_certificates.h"
#include "transport/quote_client.h"
#include "transport/tls_policy.h"
#include "trust/root_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Calls `work` `rounds` times and times each call apart, so one slow round cannot pull the result
// the way it would pull a mean. `rounds` must be at least 1, as bench::Median reads an element of
// the list. With 200 rounds it returns the value at index 100 of the sorted times.
double MedianMicros(int rounds, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(Micros(Clock::now() - start));
  }
  return bench::Median(times);
}

/// The certificates `store` holds for `name`, as a verification asks for an issuer.
void AskFor(X509_STORE* store, const X509_NAME* name) {
  // Neither a leaf nor a chain is given to the context: no verification runs here, only the
  // store's look-up by subject name.
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, nullptr, nullptr);
  // A get1 function hands over its own references, so both the stack and each certificate in it
  // are released here.
  if (STACK_OF(X509)* found = X509_STORE_CTX_get1_certs(context, name)) {
    sk_X509_pop_free(found, X509_free);
  }
  X509_STORE_CTX_free(context);
}

// Times three ways to reach a root from the same PEM text: a new pool asked for a root it holds, a
// new pool asked for a name that is not there, and a plain store filled with every root.
void TrustSetUp() {
  constexpr int kRounds = 200;
  const std::vector<trust::X509Ptr> all = trust::testing::ParseAllCertificates(trust::caRootsPEM);
  // Points into the last certificate of `all`, which therefore has to outlive every use of
  // `issuer`.
  const X509_NAME* issuer = X509_get_subject_name(all.back().get());
  // A subject with nothing but CN=Nobody, to match no root: what a pool spends on it is the cost
  // of its index without the parsing of a match.
  X509_NAME* stranger = X509_NAME_new();
  X509_NAME_add_entry_by_txt(stranger, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Nobody"), -1, -1, 0);
  std::size_t parsed = 0;
  const double lazy = MedianMicros(kRounds, [&] {
    // The pool is built anew in each round; a pool kept between rounds would answer from roots it
    // had already loaded.
    trust::RootPool pool(trust::caRootsPEM);
    AskFor(pool.Store(), issuer);
    // Overwritten in every round, so the count printed below is that of the last one.
    parsed = trust::testing::LoadedRootCount(pool);
  });
  const double indexOnly = MedianMicros(kRounds, [&] {
    trust::RootPool pool(trust::caRootsPEM);
    AskFor(pool.Store(), stranger);
  });
  // 200 / 4 = 50 rounds, since each of them parses the whole bundle.
  const double full = MedianMicros(kRounds / 4, [&] {
    X509_STORE* store = X509_STORE_new();
    for (const trust::X509Ptr& certificate :
         trust::testing::ParseAllCertificates(trust::caRootsPEM)) {
      // The store takes a reference of its own, so the parsed list may be destroyed before the
      // store is.
      X509_STORE_add_cert(store, certificate.get());
    }
    X509_STORE_free(store);
  });
  X509_NAME_free(stranger);
  std::printf("(a) trust set-up, median of %d rounds\n", kRounds);
  std::printf(
      "    lazy pool, first issuer look-up: %.0f us (%zu of %zu roots parsed; target < 1000 us)\n",
      lazy, parsed, all.size());
  std::printf("      of which indexing the %zu blocks: %.0f us\n", all.size(), indexOnly);
  std::printf("    parsing all %zu roots into a store: %.0f us (lazy is %.1fx faster)\n",
              all.size(), full, full / lazy);
}

/// The peak resident size of the program image `args` runs, in KiB, read from its VmHWM
/// while it is held at its exit. The ru_maxrss that wait4 reports is no use here: exec
/// records the high-water mark of the image it replaces, so every child of a spawn or fork
/// reports at least the size of this benchmark process.
long PeakKiB(const std::vector<std::string>& args) {
  // Built before the fork, so that the child has only system calls to make before its exec.
  std::vector<char*> argv = bench::Argv(args);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // Makes the parent the tracer: a successful exec then stops the child with SIGTRAP, which is
    // the first stop the loop below sees.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[0], argv.data());
    // Reached only when exec fails. No stop comes before this exit, so the parent's loop ends at
    // once and the result stays -1. _exit leaves alone the stdio buffers copied from the parent,
    // which would otherwise be written twice.
    _exit(127);
  }
  long peak = -1;
  int status = 0;
  bool started = false;
  // Goes round once for each stop of the child. The wait that reports a real end, by exit or by
  // signal, also reaps the child and ends the loop; a failed fork never enters it.
  while (child > 0 && waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    long signal = WSTOPSIG(status);
    if (!started) {  // stopped at the exec
      // Options can be set only while the child is stopped. TRACEEXIT adds a stop early in its
      // exit, when its memory figures can still be read, and EXITKILL ends the child if this
      // process dies first.
      ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      started = true;
      // The SIGTRAP came from tracing; passing it on would kill the child, so it is replaced by 0,
      // no signal.
      signal = 0;
    } else if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
      // An exit event carries SIGTRAP in the low byte of status >> 8 and the event number in the
      // byte above it, which tells it from an ordinary SIGTRAP.
      std::ifstream proc("/proc/" + std::to_string(child) + "/status");
      for (std::string line; std::getline(proc, line);) {
        // Skips the six characters of the label; atol passes over the blanks and stops at the
        // unit, so "VmHWM:   10240 kB" gives 10240.
        if (line.starts_with("VmHWM:")) peak = std::atol(line.c_str() + 6);
      }
      signal = 0;
    }
    // Any other signal that stopped the child is delivered to it now, so it behaves as it would
    // without a tracer.
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(signal));
  }
  return peak;
}

/// A quote answer of 27 currencies, as the API sends it.
std::string QuoteBody() {
  static const char* const kCurrencies[][2] = {
      {"美元", "USD"},           {"欧元", "EUR"},       {"日元", "JPY"},
      {"港币", "HKD"},           {"英镑", "GBP"},       {"澳大利亚元", "AUD"},
      {"加拿大元", "CAD"},       {"瑞士法郎", "CHF"},   {"新加坡元", "SGD"},
      {"丹麦克朗", "DKK"},       {"挪威克朗", "NOK"},   {"瑞典克朗", "SEK"},
      {"新西兰元", "NZD"},       {"澳门元", "MOP"},     {"泰国铢", "THB"},
      {"韩国元", "KRW"},         {"卢布", "RUB"},       {"南非兰特", "ZAR"},
      {"哈萨克斯坦坚戈", "KZT"}, {"林吉特", "MYR"},     {"菲律宾比索", "PHP"},
      {"印尼卢比", "IDR"},       {"沙特里亚尔", "SAR"}, {"阿联酋迪拉姆", "AED"},
      {"土耳其里拉", "TRY"},     {"巴西雷亚尔", "BRL"}, {"墨西哥比索", "MXN"}};
  std::string body = R"({"code":0,"message":"success","data":[)";
  // Numbers the 27 entries from 10 to 36. The first value also marks the first entry, the one that
  // gets no comma before it.
  int type = 10;
  for (const auto& currency : kCurrencies) {
    if (type > 10) body += ",";
    body += R"({"currencyType":")" + std::to_string(type++) + R"(","currencyCHName":")" +
            currency[0] + R"(","currencyENName":")" + currency[1] +
            R"(","reference":"712.30","foreignBuy":"711.50","foreignSell":"714.50",)"
            R"("cashBuy":"705.90","cashSell":"714.50","publishDate":"2025-11-04",)"
            R"("publishTime":"10:30:00"})";
  }
  return body + "]}";
}

// Escapes quotes and backslashes only, which is enough for QuoteBody's text: it has no control
// characters, and its UTF-8 bytes may stand in a JSON string as they are.
std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

/// Starts the test server; returns its pid and sets `*port`.
pid_t StartServer(const std::string& logDir, const std::string& pkiDir, int* port) {
  // The bare name is the fallback, which posix_spawnp looks up on PATH.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const std::string script = FXTALLY_SOURCE_DIR "/tests/support/https_test_server.py";
  // The body is itself JSON, so it has to be escaped to sit as one string inside the scenario.
  const std::string scenario =
      R"({"responses": [{"gzip": true, "body": )" + JsonString(QuoteBody()) + "}]}";
  const std::vector<std::string> args = {python, script, logDir, pkiDir, scenario};
  std::vector<char*> argv = bench::Argv(args);
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end still open, read would never report the end of the
  // pipe if the server died before printing its port.
  close(out[1]);
  std::string line;
  pollfd ready{out[0], POLLIN, 0};
  char c = 0;
  // Takes one byte at a time up to the first line feed and waits at most 20 seconds for each. A
  // failed spawn, a timeout or a closed pipe ends it early; with nothing read the port becomes 0,
  // which WholeRun turns down.
  while (pid > 0 && line.find('\n') == std::string::npos && poll(&ready, 1, 20000) == 1 &&
         read(out[0], &c, 1) == 1) {
    line.push_back(c);
  }
  close(out[0]);
  *port = std::atoi(line.c_str());
  return pid;
}

// Prepares certificates and a server in a temporary directory, times the three clients in turn,
// measures their peak memory in separate runs, then stops the server and prints the medians.
void WholeRun() {
  namespace fs = std::filesystem;
  const std::string ours = FXTALLY_BINARY_DIR "/fxtally_local_run";
  const std::string minimal = FXTALLY_BINARY_DIR "/bench/minimal_client";
  const std::string curl = "/usr/bin/curl";
  if (access(ours.c_str(), X_OK) != 0 || access(curl.c_str(), X_OK) != 0) {
    std::printf("(b) skipped: %s or %s missing\n", ours.c_str(), curl.c_str());
    return;
  }
  // A writable array, because mkdtemp puts the chosen name over the six X characters.
  char dirTemplate[] = "/tmp/fxtally-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) return;
  const fs::path dir = dirTemplate;
  const fs::path pki = dir / "pki";
  fs::create_directories(dir / "log");
  const std::string makePki = "sh '" FXTALLY_SOURCE_DIR "/tests/support/make_test_pki.sh' '" +
                              pki.string() + "' >/dev/null";
  if (std::system(makePki.c_str()) != 0) {
    std::printf("(b) skipped: make_test_pki.sh failed\n");
    return;
  }
  const std::string roots = (dir / "roots.pem").string();
  {
    // The inner scope closes the file, and so flushes it, before any client reads it.
    std::ofstream file(roots, std::ios::binary);
    std::ifstream testRoot(pki / "root.pem");
    file << trust::caRootsPEM << "\nFxtally Test Root\n=================\n" << testRoot.rdbuf();
  }
  int port = 0;
  const pid_t server = StartServer((dir / "log").string(), pki.string(), &port);
  if (server <= 0 || port <= 0) {
    std::printf("(b) skipped: the test server did not start\n");
    return;
  }
  const std::string mapping = transport::testing::ConnectToLocalPort(port);
  const std::vector<std::string> ourArgs = {ours, roots, std::to_string(port)};
  const std::vector<std::string> minimalArgs = {minimal, (pki / "root.pem").string(),
                                                std::to_string(port)};
  // curl heeds -q only as its first argument; it keeps a user's configuration file out of the
  // measurement. The mapping sends the connection to the local port while the URL, and so the name
  // checked in the certificate, stays the same. The empty -d makes the request a POST without a
  // body.
  std::vector<std::string> curlArgs = {curl,           "-q",        "-s",        "-S",
                                       "-o",           "/dev/null", "--http1.1", "--compressed",
                                       "--noproxy",    "*",         "--cacert",  roots,
                                       "--connect-to", mapping,     "-d",        ""};
  for (const auto& [name, value] : feed::BuildGetLatestRequest().headers) {
    // curl writes its own Content-Length for the -d data, so the request's one is left out.
    if (name != "Content-Length") curlArgs.insert(curlArgs.end(), {"-H", name + ": " + value});
  }
  curlArgs.push_back(feed::BuildGetLatestRequest().url);

  const std::string errFile = (dir / "stderr.txt").string();
  constexpr int kWarmUp = 3, kRounds = 30;
  std::vector<double> ourTimes, minimalTimes, curlTimes, ourPeaks, minimalPeaks, curlPeaks;
  bool failed = false;
  // Makes 33 rounds, the first three unrecorded. The clients take turns within a round, so a
  // change in the machine's load falls on all three.
  for (int i = 0; i < kWarmUp + kRounds && !failed; ++i) {
    const bench::ChildRun a = bench::TimeChild(ourArgs, errFile);
    // fxtally::Run returns 0 even when the request fails and reports that on its error stream, so
    // the file must be empty too. It is checked before the next TimeChild truncates it.
    failed = a.status != 0 || fs::file_size(errFile) != 0;
    const bench::ChildRun m = bench::TimeChild(minimalArgs, errFile);
    failed = failed || m.status != 0;
    const bench::ChildRun b = bench::TimeChild(curlArgs, errFile);
    failed = failed || b.status != 0;
    if (i < kWarmUp) continue;
    ourTimes.push_back(a.micros);
    minimalTimes.push_back(m.micros);
    curlTimes.push_back(b.micros);
  }
  // Held at exit by the tracer, so timed apart.
  for (int i = 0; i < kRounds / 3 && !failed; ++i) {
    ourPeaks.push_back(static_cast<double>(PeakKiB(ourArgs)));
    minimalPeaks.push_back(static_cast<double>(PeakKiB(minimalArgs)));
    curlPeaks.push_back(static_cast<double>(PeakKiB(curlArgs)));
  }
  // The server is stopped and reaped before its log and certificate directories are removed.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  if (failed) {
    std::ifstream err(errFile);
    std::printf("(b) a run failed: %s\n",
                std::string(std::istreambuf_iterator<char>(err), {}).c_str());
  } else {
    // Reached only when no run failed, so each list has its 30 times or 10 peaks and Median has
    // something to pick from.
    const double ourTime = bench::Median(ourTimes), curlTime = bench::Median(curlTimes);
    const double ourPeak = bench::Median(ourPeaks), curlPeak = bench::Median(curlPeaks);
    const double minimalTime = bench::Median(minimalTimes);
    const double minimalPeak = bench::Median(minimalPeaks);
    std::printf("(b) whole quote run in a fresh process, median of %d (27 quotes, gzip)\n",
                kRounds);
    std::printf("    fxtally run flow:       %.0f us, peak %.0f KiB\n", ourTime, ourPeak);
    std::printf("    minimal OpenSSL client: %.0f us, peak %.0f KiB\n", minimalTime, minimalPeak);
    std::printf("    curl command line:      %.0f us, peak %.0f KiB\n", curlTime, curlPeak);
    // The targets are printed for the reader and not enforced: 5500 us against 5000 us shows as
    // 1.10.
    std::printf("    against the minimal client: wall-time ratio %.2f (target <= 1.1), "
                "peak-memory ratio %.2f (target <= 1.1)\n",
                ourTime / minimalTime, ourPeak / minimalPeak);
    std::printf("    against curl: wall-time ratio %.2f, peak-memory ratio %.2f\n",
                ourTime / curlTime, ourPeak / curlPeak);
  }
  // The overload with an error code does not throw when the clean-up fails.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace

// The status is 0 even when part (b) is skipped or one of its runs fails; only the printed text
// tells.
int main() {
  std::printf("key-exchange groups offered with %s: %s\n", OpenSSL_version(OPENSSL_VERSION),
              transport::KeyExchangeGroups().c_str());
  TrustSetUp();
  WholeRun();
  return 0;
}
