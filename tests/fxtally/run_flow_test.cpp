/*
 * Drives a whole run in memory: a canned transport stands in for the network, and streams that
 * record their writes stand in for the console. RunWith gathers the exit status, both outputs and
 * the number of exchanges, so a test can also show that nothing was sent. The cases go from
 * command lines that end early, through failed fetches, to an empty quote list. The last one runs
 * in a child process, because it limits that process's memory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "fxtally/run_flow.h"
#include "support/canned_transport.h"
#include "support/captured_stream.h"
#include "support/expected_output.h"
#include "support/fake_environment.h"
#include "support/memory_limit.h"
#include "support/scoped_env.h"

namespace {

using feed::testing::CannedTransport;

CannedTransport AnsweringBody(std::string body) {
  return feed::testing::Answering(std::move(body));
}

struct RunOutcome {
  int status;
  std::string out;
  std::string err;
  int exchanges;
};

// The transport is taken by value, so the count of requests starts from what the caller passed in
// and stays out of the test's own table. args[0] is the program name that the usage text repeats.
RunOutcome RunWith(std::vector<std::string> args, CannedTransport transport) {
  console::testing::CapturedStream out;
  console::testing::CapturedStream err;
  const int status = fxtally::Run(args, out, err, transport, table::RulesIn({}));
  return {status, out.Text(), err.Text(), static_cast<int>(transport.requests.size())};
}

// Usage goes to the error stream both for help, with status 0, and after a command-line error,
// with status 2 and the message on a line before it.
const std::string kUsage = "Usage of ./fxtally:\n  -author\n    \t\n";

TEST(Run, CommandLineOutcomesSendNothing) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"./fxtally", "-h"}, 0, kUsage},
      {{"./fxtally", "--help=0"}, 0, kUsage},
      {{"./fxtally", "-author=yes"},
       2,
       "invalid boolean value \"yes\" for -author: parse error\n" + kUsage},
      {{"./fxtally", "-Author"}, 2, "flag provided but not defined: -Author\n" + kUsage},
      {{"./fxtally", "---author"}, 2, "bad flag syntax: ---author\n" + kUsage},
  };
  // args[1] names the failing row, so a row needs at least two arguments.
  for (const auto& c : cases) {
    const RunOutcome outcome = RunWith(c.args, AnsweringBody("{}"));
    EXPECT_EQ(outcome.status, c.status) << c.args[1];
    EXPECT_EQ(outcome.err, c.err) << c.args[1];
    EXPECT_EQ(outcome.out, "") << c.args[1];
    EXPECT_EQ(outcome.exchanges, 0) << c.args[1];
  }
}

TEST(Run, AuthorPrintsBannerWithoutExchange) {
  // "false" is a separate word here, not the value of -author, so the banner is still printed.
  const RunOutcome outcome = RunWith({"fxtally", "-author", "false"}, AnsweringBody("{}"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.exchanges, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.out.starts_with("welcome to our website ")) << outcome.out;
}

// Three kinds of failure end alike: the exchange itself fails, the answer has a code other than 0,
// or the body is not complete JSON. The status stays 0, so only the error stream tells a caller
// that no table was printed.
TEST(Run, FailedFetchWritesFailureLineAndExitsZero) {
  const struct {
    CannedTransport transport;
    std::string message;
  } cases[] = {
      {feed::testing::Failing(
           "Post \"https://papi.icbc.com.cn/exchanges/ns/getLatest\": connection refused"),
       "Post \"https://papi.icbc.com.cn/exchanges/ns/getLatest\": connection refused"},
      {AnsweringBody("{\"code\":7}"), "resp code is 7, body is {\"code\":7}"},
      {AnsweringBody(""), "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    const RunOutcome outcome = RunWith({"fxtally", "-author=0"}, c.transport);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.exchanges, 1);
    // In this regex syntax "." matches no line break, so the captured message is one line without
    // the closing CR LF.
    const std::regex line(
        "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} 获取工商银行牌价错误：(.*)\r\n");
    std::smatch match;
    // The match points into outcome.err, which must stay alive and unchanged until the group is
    // read.
    ASSERT_TRUE(std::regex_match(outcome.err, match, line)) << outcome.err;
    EXPECT_EQ(match[1].str(), c.message);
  }
}

TEST(Run, EmptyListPrintsHeaderOnlyTableAndNotes) {
  const RunOutcome outcome = RunWith({"fxtally"}, AnsweringBody("{\"code\":0,\"data\":[]}"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, fxtally::testing::EmptyQuoteTable() + fxtally::testing::QuoteNotes());
}

// Keeps the size of what is written, not the text: the lines here are hundreds of megabytes.
class CountingStream : public console::OutputStream {
 public:
  void Write(std::string_view bytes) override {
    written += bytes.size();
    // Keeping at most 256 bytes of a write lets the capture itself fit under the memory limit.
    // substr stops at the end of shorter text, so the error line is kept whole.
    text.append(bytes.substr(0, 256));
  }
  std::size_t written = 0;
  std::string text;  // the first bytes of each write
};

/// In a child process: answers with one currency name of tabs that spreads every table line
/// over about 512 MiB, under an address-space limit of what is in use plus 256 MiB. Exits
/// with 0 when the run still ended with status 0 and the one line about the table.
void PrintATableTooWideForMemory() {
  const table::DisplayRules display = table::RulesIn({}, 32);
  // At 32 columns a tab this is 536,870,912 / 32 = 16,777,216 tabs. Each is two bytes in the JSON,
  // so the body is only about 32 MiB while a table line would need 512 MiB.
  const std::size_t tabs =
      (std::size_t{512} << 20) / static_cast<std::size_t>(display.TabColumns());
  std::string body = "{\"code\":0,\"data\":[{\"currencyCHName\":\"";
  for (std::size_t i = 0; i < tabs; ++i) body += "\\t";
  body += "\"}]}";
  CannedTransport transport = AnsweringBody(std::move(body));
  // The limit is set after the body is built, so the body counts as memory in use and not against
  // the 256 MiB. Status 2 tells a limit that could not be set from a wrong result, which gives 1.
  if (!testing_support::LimitAddressSpaceToInUsePlus(std::size_t{256} << 20)) std::_Exit(2);
  CountingStream out;
  CountingStream err;
  const int status = fxtally::Run({"fxtally"}, out, err, transport, display);
  const bool expected = status == 0 && err.text == "out of memory while printing the quote table\n";
  if (!expected) std::fprintf(stderr, "status %d, error \"%s\"\n", status, err.text.c_str());
  // _Exit runs no destructors or exit handlers and need not flush streams, so the diagnostic is
  // flushed first.
  std::fflush(stderr);
  std::_Exit(expected ? 0 : 1);
}

TEST(Run, ATableTooWideForMemoryEndsTheRunWithOneLine) {
  if (!testing_support::kCanLimitAddressSpace) {
    GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer does not allow";
  }
  // The limit ends with the child process. "^$" also demands an empty stderr; after a wrong result
  // the child's diagnostic line appears in the failure report.
  EXPECT_EXIT(PrintATableTooWideForMemory(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
