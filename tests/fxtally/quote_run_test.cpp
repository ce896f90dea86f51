// A quote run from request to printed table, against a local HTTPS server that answers
// as the bank's host; only the client's trust and address mapping are test-only.
#include <gtest/gtest.h>

#include "fxtally/run_flow.h"
#include "support/captured_stream.h"
#include "support/fake_environment.h"
#include "support/local_https.h"
#include "support/quote_output.h"
#include "transport/quote_client.h"

namespace {

using transport::testing::LocalHttpsServer;

using fxtally::testing::kEmptyQuoteTable;
using fxtally::testing::kExampleQuoteTable;
using fxtally::testing::kQuoteNotes;

// The answer's JSON as a JSON string, for the server's scenario.
std::string AsJsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

struct RunOutput {
  int status;
  std::string out;
  std::string err;
};

RunOutput RunAgainst(const std::string& answer) {
  LocalHttpsServer server(R"({"responses": [{"gzip": true, "body": )" + AsJsonString(answer) +
                          "}]}");
  const std::string roots = transport::testing::TestRootPem();
  trust::RootPool pool(roots);
  transport::QuoteClient quoteClient(server.ClientSettings(pool));
  console::testing::CapturedStream out;
  console::testing::CapturedStream err;
  const int status = fxtally::Run({"fxtally"}, out, err, quoteClient, table::RulesIn({}));
  return {status, out.Text(), err.Text()};
}

TEST(QuoteRun, AnswerBecomesTableAndNotes) {
  const std::string answer =
      R"({"code":0,"message":"success","data":[)"
      R"({"currencyType":"014","currencyCHName":"美元","currencyENName":"USD","reference":"",)"
      R"("foreignBuy":"711.64","foreignSell":"714.62","cashBuy":"706.83","cashSell":"714.62",)"
      R"("publishDate":"2025-11-05","publishTime":"10:30:00"},)"
      R"({"currencyType":"013","currencyCHName":"港币","currencyENName":"HKD","reference":"",)"
      R"("foreignBuy":"91.42","foreignSell":"91.78","cashBuy":"91.06","cashSell":"91.78",)"
      R"("publishDate":"2025-11-05","publishTime":"10:30:00"}]})";
  const RunOutput run = RunAgainst(answer);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::string(kExampleQuoteTable) + kQuoteNotes);
}

TEST(QuoteRun, EmptyListGivesHeaderOnlyTable) {
  const RunOutput run = RunAgainst(R"({"code":0,"data":[]})");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::string(kEmptyQuoteTable) + kQuoteNotes);
}

}  // namespace
