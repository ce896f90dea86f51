/*
 * Runs GetLatest against canned transports and checks both ends: the request it hands over,
 * recorded by the transport, and the list or error it makes of the answer. The tables pin exact
 * error texts, so a change of wording in the JSON decoder shows up here. Every call gets a
 * transport of its own, so a count of one request also rules out a retry. The memory test does its
 * work in a child process, because it lowers a limit of the whole process.
 */
#include "feed/get_latest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/canned_transport.h"
#include "support/memory_limit.h"
#include "support/quote_lists.h"

namespace feed {
namespace {

using testing::Answering;
using testing::CannedTransport;
using testing::Failing;
using testing::Records;

TEST(GetLatest, SendsOnePostWithTheFifteenHeaderFields) {
  // Compared as a vector of pairs, so the order, the spelling of names and the number of fields
  // all count, not just the values.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Accept", "*/*"},
      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"},
      {"Connection", "keep-alive"},
      {"Content-Length", "0"},
      {"Dnt", "1"},
      {"Origin", "https://www.icbc.com.cn"},
      {"Referer", "https://www.icbc.com.cn/"},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-site"},
      {"User-Agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/116.0.0.0 Safari/537.36 Edg/116.0.1938.76"},
      {"Sec-Ch-Ua",
       "\"Chromium\";v=\"116\", \"Not)A;Brand\";v=\"24\", \"Microsoft Edge\";v=\"116\""},
      {"Sec-Ch-Ua-Mobile", "?0"},
      {"Sec-Ch-Ua-Platform", "\"Windows\""},
      {"Content-Type", "application/json"},
  };
  CannedTransport transport = Answering("{\"code\":0,\"data\":[]}");
  ASSERT_TRUE(GetLatest(transport).ok());
  // Fatal, because the next line indexes the first request.
  ASSERT_EQ(transport.requests.size(), 1u);
  const HttpRequest& request = transport.requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://papi.icbc.com.cn/exchanges/ns/getLatest");
  EXPECT_EQ(request.headers, expected);
  // Index 13 is Sec-Ch-Ua-Platform: seven letters and two quotes that belong to the value make
  // nine bytes.
  EXPECT_EQ(request.headers[13].second.size(), 9u) << "the word Windows in double quotes";
}

TEST(GetLatest, ReturnsTheRecordsInAnswerOrder) {
  CannedTransport transport = Answering(
      "{\"code\":0,\"message\":\"\",\"data\":["
      "{\"currencyType\":\"014\",\"currencyCHName\":\"美元\",\"currencyENName\":\"USD\",\"reference\":\"712.30\","
      "\"foreignBuy\":\"711.50\",\"foreignSell\":\"714.50\",\"cashBuy\":\"705.90\",\"cashSell\":\"714.50\","
      "\"publishDate\":\"2023-09-20\",\"publishTime\":\"10:30:00\"},"
      "{\"currencyCHName\":\"日元\",\"currencyENName\":\"JPY\"}]}");
  const auto quotes = GetLatest(transport);
  ASSERT_TRUE(quotes.ok()) << quotes.error();
  // The second record names two keys only; the other eight fields must come out as empty strings
  // rather than make the record fail.
  const std::vector<GetLatestData> expected = {
      {"014", "美元", "USD", "712.30", "711.50", "714.50", "705.90", "714.50", "2023-09-20",
       "10:30:00"},
      {"", "日元", "JPY", "", "", "", "", "", "", ""},
  };
  EXPECT_EQ(Records(quotes.value()), expected);
}

// One answer and the exact error it must lead to.
struct BodyCase {
  long status;
  std::string body;
  std::string expectedError;  // empty: success with an empty list
  const char* note;
};

// The cases fix an order of judgement: JSON syntax first, then the types of the fields, then the
// code. So {"code":1,"data":{}} reports the mismatch in data and not the code. The HTTP status
// never decides: 500 with a valid body succeeds, and 204 fails only because its body is empty.
TEST(GetLatest, JudgesTheAnswerByItsBodyAlone) {
  // Holds line ends of two bytes and a byte that is not valid UTF-8. The error must quote both as
  // they came, so neither may be translated or repaired on the way.
  const std::string crlfBody = "{\"code\":1,\r\n\"message\":\"\xFF\",\"data\":[{}]}\r\n";
  const std::vector<BodyCase> cases = {
      {200, "{\"code\":0}", "", "no data"},
      {200, "{\"code\":0,\"data\":null}", "", "data null"},
      {200, "null", "", "top-level null"},
      {200, "{}", "", "code missing counts as 0"},
      {500, "{\"code\":0,\"data\":[]}", "", "status 500 with a valid body"},
      {404, "{\"code\":0}", "", "status 404 with a valid body"},
      {200, "{\"code\":1,\"message\":\"x\",\"data\":[{}]}",
       "resp code is 1, body is {\"code\":1,\"message\":\"x\",\"data\":[{}]}", "code 1"},
      {200, "{\"code\":-5}", "resp code is -5, body is {\"code\":-5}", "negative code"},
      {200, "{\"code\":2147483647}", "resp code is 2147483647, body is {\"code\":2147483647}",
       "largest code"},
      {200, "{\"code\":-2147483648}", "resp code is -2147483648, body is {\"code\":-2147483648}",
       "smallest code"},
      {200, "{\"CODE\":3}", "resp code is 3, body is {\"CODE\":3}", "key in upper case"},
      {200, crlfBody, "resp code is 1, body is " + crlfBody, "body byte for byte"},
      {502, "<html><head><title>502 Bad Gateway</title></head></html>",
       "invalid character '<' looking for beginning of value", "HTML error page"},
      {200, "", "unexpected end of JSON input", "empty body"},
      {204, "", "unexpected end of JSON input", "no content"},
      {200, "{\"code\":0}\nnext", "invalid character 'n' after top-level value", "trailing text"},
      {200, "{\"code\":\"0\"}",
       "cannot decode JSON string into field code of GetLatestBody (expects a 32-bit integer)",
       "code as a string"},
      {200, "{\"code\":2147483648}",
       "cannot decode JSON number 2147483648 into field code of GetLatestBody (expects a 32-bit integer)",
       "code out of range"},
      {200, "{\"code\":0,\"data\":[{\"foreignBuy\":712.3}]}",
       "cannot decode JSON number 712.3 into field data.foreignBuy of GetLatestData (expects a string or null)",
       "price as a number"},
      {200, "{\"code\":1,\"data\":{}}",
       "cannot decode JSON object into field data of GetLatestBody (expects an array or null)",
       "a type mismatch wins over a non-zero code"},
  };
  for (const auto& c : cases) {
    // The header claims HTML in GBK for every case, JSON ones included, so a decoder that heeded
    // it would fail here.
    CannedTransport transport =
        Answering(c.body, c.status, {{"Content-Type", "text/html; charset=GBK"}});
    const auto quotes = GetLatest(transport);
    // On success error() is the empty string, which lets one comparison serve both outcomes.
    EXPECT_EQ(quotes.error(), c.expectedError) << c.note;
    // value() can be read after a failure too and is then an empty list. The case with code 1 and
    // one record shows that records are withheld when the code is not zero.
    EXPECT_TRUE(quotes.value().empty()) << c.note;
    EXPECT_EQ(transport.requests.size(), 1u) << c.note;
  }
}

TEST(GetLatest, HandsTransportErrorsOnUnchanged) {
  // The second text has no "Post" prefix and no address, so it would show if GetLatest added
  // either.
  const std::vector<std::string> errors = {
      "Post \"https://papi.icbc.com.cn/exchanges/ns/getLatest\": Could not resolve host: papi.icbc.com.cn",
      "Failure when receiving data from the peer",
  };
  for (const auto& error : errors) {
    CannedTransport transport = Failing(error);
    const auto quotes = GetLatest(transport);
    EXPECT_EQ(quotes.error(), error);
    EXPECT_TRUE(quotes.value().empty());
    EXPECT_EQ(transport.requests.size(), 1u) << "no retry";
  }
}

/// In a child process: limits the address space to what is in use plus 48 MiB and asks
/// GetLatest for `body`, an answer of `records` records; exits with 0 when every record came.
void DecodeUnderAMemoryLimit(const std::string& body, std::size_t records) {
  // Made before the limit is set, so the memory the transport takes counts as in use and not
  // against the 48 MiB.
  CannedTransport transport = Answering(body);
  // A status of its own tells a limit that could not be set from a wrong result, which exits with
  // 1.
  if (!testing_support::LimitAddressSpaceToInUsePlus(std::size_t{48} << 20)) std::_Exit(2);
  const auto quotes = GetLatest(transport);
  std::size_t visited = 0;
  if (quotes.ok()) quotes.value().ForEach([&](const GetLatestData&) { ++visited; });
  // Checks the count that size() reports and the number of records visited separately, as one
  // could be right without the other.
  const bool expected = quotes.ok() && quotes.value().size() == records && visited == records;
  // Prints on failure only, since the parent expects the child's error stream to be empty.
  if (!expected) {
    std::fprintf(stderr, "error: \"%s\", %zu records, %zu visited\n", quotes.error().c_str(),
                 quotes.value().size(), visited);
  }
  // _Exit need not flush the streams, so a pending message could be lost without this.
  std::fflush(stderr);
  std::_Exit(expected ? 0 : 1);
}

// Records cost no memory of their own: they are read from the answer as they are visited.
// Held decoded, these 8 MiB of empty records took about a gigabyte.
TEST(GetLatest, ManyEmptyRecordsTakeNoMoreMemoryThanTheAnswer) {
  if (!testing_support::kCanLimitAddressSpace) {
    GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer does not allow";
  }
  // Each "{}," takes three bytes, which gives 2,796,202 records in about 8 MiB. The 48 MiB allowed
  // come to some 18 bytes a record, too little for a decoded record with its ten text fields.
  const std::size_t records = (std::size_t{8} << 20) / 3;
  std::string body = "{\"code\":0,\"data\":[";
  // Starts at 1 because the last record is added below, without a comma.
  for (std::size_t i = 1; i < records; ++i) body += "{},";
  body += "{}]}";
  // The child exits inside the call, so the lowered limit never reaches the other tests. The
  // pattern matches only empty error output.
  EXPECT_EXIT(DecodeUnderAMemoryLimit(body, records), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace feed
