/*
 * Turns a QuoteList into a plain vector of records and back, for tests that build or compare
 * lists. The way back does not fill a list by hand: it writes a body with code 0 and a data array,
 * then passes it through DecodeGetLatestBody, so the list is one the decoder itself produced. An
 * empty vector gives an empty data array.
 */
#include "support/quote_lists.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "feed/json_decode.h"

namespace feed::testing {
namespace {

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out.append(escape);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

std::vector<GetLatestData> Records(const QuoteList& list) {
  std::vector<GetLatestData> records;
  list.ForEach([&](const GetLatestData& record) { records.push_back(record); });
  return records;
}

QuoteList QuoteListOf(const std::vector<GetLatestData>& records) {
  std::string answer = "{\"code\":0,\"data\":[";
  for (const GetLatestData& record : records) {
    // A finished record ends in '}', so the text ends in '[' just before the first one.
    if (answer.back() != '[') answer.push_back(',');
    const std::pair<const char*, const std::string*> fields[] = {
        {"currencyType", &record.CurrencyType},
        {"currencyCHName", &record.CurrencyCHName},
        {"currencyENName", &record.CurrencyENName},
        {"reference", &record.Reference},
        {"foreignBuy", &record.ForeignBuy},
        {"foreignSell", &record.ForeignSell},
        {"cashBuy", &record.CashBuy},
        {"cashSell", &record.CashSell},
        {"publishDate", &record.PublishDate},
        {"publishTime", &record.PublishTime},
    };
    // The first key follows the opening brace, the later ones a comma.
    char separator = '{';
    for (const auto& [key, text] : fields) {
      answer.push_back(separator);
      separator = ',';
      AppendJsonString(answer, key);
      answer.push_back(':');
      AppendJsonString(answer, *text);
    }
    answer.push_back('}');
  }
  answer += "]}";
  auto decoded = DecodeGetLatestBody(std::move(answer));
  if (!decoded.ok()) {
    // The return type has no room for a failure, so a body that does not decode ends the test
    // program, with the decoder's message on standard error.
    std::fprintf(stderr, "QuoteListOf: %s\n", decoded.error().c_str());
    std::abort();
  }
  return std::move(decoded.value().Data);
}

}  // namespace feed::testing
