// A quote run from request to printed table, against a local HTTPS server that answers
// as the bank's host; only the client's trust and address mapping are test-only.
#include <gtest/gtest.h>

#include "fxtally/run_flow.h"
#include "support/captured_stream.h"
#include "support/expected_output.h"
#include "support/fake_environment.h"
#include "support/local_https.h"
#include "transport/quote_client.h"

namespace {

using transport::testing::LocalHttpsServer;

using fxtally::testing::EmptyQuoteTable;
using fxtally::testing::ExampleAnswer;
using fxtally::testing::ExampleQuoteTable;
using fxtally::testing::QuoteNotes;

// The answer's JSON as a JSON string, for the server's scenario.
std::string AsJsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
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
  const RunOutput run = RunAgainst(ExampleAnswer());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ExampleQuoteTable() + QuoteNotes());
}

TEST(QuoteRun, EmptyListGivesHeaderOnlyTable) {
  const RunOutput run = RunAgainst(R"({"code":0,"data":[]})");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, EmptyQuoteTable() + QuoteNotes());
}

}  // namespace
