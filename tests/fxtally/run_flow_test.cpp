#include <gtest/gtest.h>

#include <regex>

#include "fxtally/run_flow.h"
#include "support/canned_transport.h"
#include "support/captured_stream.h"
#include "support/quote_output.h"

namespace {

using feed::testing::CannedTransport;

CannedTransport AnsweringBody(std::string body) { return feed::testing::Answering(std::move(body)); }

struct RunOutcome {
  int status;
  std::string out;
  std::string err;
  int exchanges;
};

RunOutcome RunWith(std::vector<std::string> args, CannedTransport transport) {
  console::testing::CapturedStream out;
  console::testing::CapturedStream err;
  const int status = fxtally::Run(args, out, err, transport);
  return {status, out.Text(), err.Text(), static_cast<int>(transport.requests.size())};
}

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
  for (const auto& c : cases) {
    const RunOutcome outcome = RunWith(c.args, AnsweringBody("{}"));
    EXPECT_EQ(outcome.status, c.status) << c.args[1];
    EXPECT_EQ(outcome.err, c.err) << c.args[1];
    EXPECT_EQ(outcome.out, "") << c.args[1];
    EXPECT_EQ(outcome.exchanges, 0) << c.args[1];
  }
}

TEST(Run, AuthorPrintsBannerWithoutExchange) {
  const RunOutcome outcome = RunWith({"fxtally", "-author", "false"}, AnsweringBody("{}"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.exchanges, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.out.starts_with("welcome to our website ")) << outcome.out;
}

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
    const std::regex line("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} 获取工商银行牌价错误：(.*)\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(outcome.err, match, line)) << outcome.err;
    EXPECT_EQ(match[1].str(), c.message);
  }
}

TEST(Run, EmptyListPrintsHeaderOnlyTableAndNotes) {
  const RunOutcome outcome = RunWith({"fxtally"}, AnsweringBody("{\"code\":0,\"data\":[]}"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            std::string(fxtally::testing::kEmptyQuoteTable) + fxtally::testing::kQuoteNotes);
}

}  // namespace
