/*
 * Checks the JSON syntax check and the body decoder by comparing whole error texts and whole
 * records. CheckJsonSyntax returns an empty string for valid input; for a syntax fault
 * DecodeGetLatestBody must give the same text as it does. Type mismatches have their own wording
 * and are reported only when the syntax is valid. Most tests walk a table whose rows carry a note,
 * which is streamed into the assertions so that a failure names its row. A reworded message in the
 * decoder therefore needs the same change in the rows here.
 */
#include "feed/json_decode.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "json/json_syntax.h"
#include "support/quote_lists.h"

namespace feed {

// Readable failure output: gtest would otherwise dump the record's raw bytes.
void PrintTo(const GetLatestData& d, std::ostream* os) {
  *os << "{" << d.CurrencyType << "|" << d.CurrencyCHName << "|" << d.CurrencyENName << "|"
      << d.Reference << "|" << d.ForeignBuy << "|" << d.ForeignSell << "|" << d.CashBuy << "|"
      << d.CashSell << "|" << d.PublishDate << "|" << d.PublishTime << "}";
}

namespace {

using json::CheckJsonSyntax;
using json::kMaxJsonDepth;
using testing::Records;

using TextMember = std::string GetLatestData::*;

// Sets only the listed fields, through pointers to members, and leaves the others as
// GetLatestData's default makes them. An expected record thus also states that nothing else was
// filled in.
GetLatestData Record(std::initializer_list<std::pair<TextMember, const char*>> fields) {
  GetLatestData record;
  for (const auto& [member, value] : fields) record.*member = value;
  return record;
}

// Used for syntax faults and, further down, for type mismatches, as both compare one input with
// one error text.
struct SyntaxCase {
  // A std::string rather than a C string, so that a row can hold a NUL byte: the "trailing NUL"
  // row passes the length 8, seven characters of JSON and the NUL.
  std::string input;
  std::string expected;
  const char* note;
};

// Running out of input gives one text whatever was still open. A wrong character is named together
// with what the parser was reading at that point, so the same character can give different texts:
// 'x' is "after top-level value" in one row and "in exponent of numeric literal" in another.
TEST(JsonSyntax, ReportsTheFirstFaultWithItsPlace) {
  // Some rows turn on where a token ends. In 01 the 0 is already a complete number, so the 1
  // counts as trailing text. In ["\\","\"] the first string is one backslash, while the second has
  // an escaped quote and swallows the bracket, so the input ends inside a string. Literals such as
  // "a\x01" "b\"" are split because a C++ hex escape would otherwise take the b as another digit.
  const std::vector<SyntaxCase> cases = {
      {"", "unexpected end of JSON input", "empty body"},
      {" \t\r\n", "unexpected end of JSON input", "blank body"},
      {"{\"code\":0", "unexpected end of JSON input", "cut after a value"},
      {"{\"code\":", "unexpected end of JSON input", "cut after a colon"},
      {"{\"code\"", "unexpected end of JSON input", "cut after a key"},
      {"[1,", "unexpected end of JSON input", "cut after a comma"},
      {"\"abc", "unexpected end of JSON input", "cut inside a string"},
      {"\"\\", "unexpected end of JSON input", "cut inside an escape"},
      {"\"\\u12", "unexpected end of JSON input", "cut inside a \\u escape"},
      {"tru", "unexpected end of JSON input", "cut inside a literal"},
      {"-", "unexpected end of JSON input", "lone minus"},
      {"1.", "unexpected end of JSON input", "cut after a decimal point"},
      {"1e+", "unexpected end of JSON input", "cut inside an exponent"},
      {"<html><body>502 Bad Gateway</body></html>",
       "invalid character '<' looking for beginning of value", "an HTML error page"},
      {"{\"code\":0} x", "invalid character 'x' after top-level value", "trailing text"},
      {"{\"code\":0}{}", "invalid character '{' after top-level value", "a second value"},
      {"[1,2]]", "invalid character ']' after top-level value", "one bracket too many"},
      {"01", "invalid character '1' after top-level value", "leading zero"},
      {std::string("{\"a\":1}\0", 8), "invalid character '\\x00' after top-level value",
       "trailing NUL"},
      {"{\"code\" 0}", "invalid character '0' after object key", "missing colon"},
      {"{\"code\":0 \"a\":1}", "invalid character '\"' after object key:value pair",
       "missing comma"},
      {"[1 2]", "invalid character '2' after array element", "missing comma in an array"},
      {"{code:0}", "invalid character 'c' looking for beginning of object key string", "bare key"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string",
       "trailing comma in an object"},
      {"[1,]", "invalid character ']' looking for beginning of value",
       "trailing comma in an array"},
      {"[,1]", "invalid character ',' looking for beginning of value", "leading comma"},
      {"{\"a\":}", "invalid character '}' looking for beginning of value", "member without value"},
      {"+1", "invalid character '+' looking for beginning of value", "plus sign"},
      {".5", "invalid character '.' looking for beginning of value", "no integer part"},
      {"'a'", "invalid character '\\'' looking for beginning of value", "single quotes"},
      {"\v{}", "invalid character '\\x0b' looking for beginning of value",
       "vertical tab is no space"},
      {"\xEF\xBB\xBF{}", "invalid character '\\ufeff' looking for beginning of value",
       "byte order mark"},
      {"\xE6\x9C\x8D\xE5\x8A\xA1", "invalid character '服' looking for beginning of value",
       "plain Chinese text"},
      {"\xFF", "invalid character '\\xff' looking for beginning of value",
       "a byte that is not UTF-8"},
      {"\"a\x01"
       "b\"",
       "invalid character '\\x01' in string literal", "raw control character"},
      {"\"a\x1f"
       "b\"",
       "invalid character '\\x1f' in string literal", "raw U+001F, the last control character"},
      {"\"a\nb\"", "invalid character '\\n' in string literal", "raw line feed"},
      {"{\"a\tb\":1}", "invalid character '\\t' in string literal", "raw tab in a key"},
      {"\"\\q\"", "invalid character 'q' in string escape code", "unknown escape"},
      {"\"\\U0041\"", "invalid character 'U' in string escape code", "upper-case U escape"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape", "bad hex digit"},
      {"-a", "invalid character 'a' in numeric literal", "minus without digits"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal", "dot without digits"},
      {"1ex", "invalid character 'x' in exponent of numeric literal", "e without digits"},
      {"1e-}", "invalid character '}' in exponent of numeric literal", "sign without digits"},
      {"tvue", "invalid character 'v' in literal true (expecting 'r')", "misspelt true"},
      {"falsy", "invalid character 'y' in literal false (expecting 'e')", "misspelt false"},
      {"nul1", "invalid character '1' in literal null (expecting 'l')", "misspelt null"},
      {"{\"a\" : tru}", "invalid character '}' in literal true (expecting 'e')", "short literal"},
      {"[\"\\\\\", \"\\\"]", "unexpected end of JSON input",
       "escaped backslash, then an escaped quote"},
  };
  // Each input goes through both entry points, so the decoder can't drift away from the wording of
  // the plain syntax check.
  for (const auto& c : cases) {
    EXPECT_EQ(CheckJsonSyntax(c.input), c.expected) << c.note;
    const auto decoded = DecodeGetLatestBody(c.input);
    EXPECT_EQ(decoded.error(), c.expected) << c.note;
    // value() can still be read after a failure, and its list must then hold no records.
    EXPECT_TRUE(decoded.value().Data.empty()) << c.note;
  }
}

// Nesting of `depth` arrays, or of objects that each hold the next under key "k".
std::string Nested(std::size_t depth, bool objects) {
  // Nested(2, true) gives {"k":{"k":1}}. The 1 in the middle is not a level of its own, so the
  // brackets alone make up the depth.
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
  text += "1";
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

// The limit is inclusive: kMaxJsonDepth open brackets pass and one more fails. Both kinds of
// bracket are tried, since each has to be counted and each is named in its own message.
TEST(JsonSyntax, AllowsTenThousandLevelsAndNoMore) {
  for (const bool objects : {false, true}) {
    // The empty string is the syntax check's answer for valid input.
    EXPECT_EQ(CheckJsonSyntax(Nested(kMaxJsonDepth, objects)), "") << objects;
    EXPECT_EQ(CheckJsonSyntax(Nested(kMaxJsonDepth + 1, objects)),
              objects ? "invalid character '{' exceeded max depth"
                      : "invalid character '[' exceeded max depth");
  }
  // The depth fault is met before the end of input is, and names the bracket that went too deep.
  EXPECT_EQ(CheckJsonSyntax(std::string(kMaxJsonDepth + 1, '[')),
            "invalid character '[' exceeded max depth");
  // Arrays up to the limit and then an object: both kinds share one count, so the brace is one
  // level too deep although it is the first object.
  EXPECT_EQ(CheckJsonSyntax(std::string(kMaxJsonDepth, '[') + "{"),
            "invalid character '{' exceeded max depth");
  // Reaching the limit is no fault in itself. With exactly kMaxJsonDepth brackets open, what goes
  // wrong is that the input ends.
  EXPECT_EQ(CheckJsonSyntax(std::string(kMaxJsonDepth, '[')), "unexpected end of JSON input");

  // The decoder skips deep values it has no field for, and reports deep ones of the wrong kind.
  const std::string deep = Nested(kMaxJsonDepth - 1, false);
  // The body's own object is one level and deep adds kMaxJsonDepth - 1, which together just reach
  // the limit. The code after the skipped value must still arrive, which shows that skipping
  // stopped at the matching bracket.
  auto decoded = DecodeGetLatestBody("{\"extra\":" + deep + ",\"code\":4}");
  // An ASSERT, because reading the code below means nothing if decoding failed.
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value().Code, 4);
  // The same value under a known key is valid JSON of the wrong kind, so it gives a type mismatch
  // and not a depth fault.
  decoded = DecodeGetLatestBody("{\"code\":" + deep + "}");
  EXPECT_EQ(decoded.error(),
            "cannot decode JSON array into field code of GetLatestBody (expects a 32-bit integer)");
  // One level more than above: kMaxJsonDepth arrays inside the body's object exceed the limit. The
  // depth fault is a syntax fault and so hides the mismatch on code.
  decoded = DecodeGetLatestBody("{\"code\":" + Nested(kMaxJsonDepth, false) + "}");
  EXPECT_EQ(decoded.error(), "invalid character '[' exceeded max depth");
}

// In each row a type mismatch stands before the syntax fault, yet the syntax fault must be
// reported. A decoder that returned at the first mismatch, without looking at the rest of the
// body, would fail here.
TEST(JsonDecode, SyntaxErrorWinsOverEarlierTypeError) {
  // In the first row code is a string, which alone would be a mismatch, but the body then ends
  // inside the data array. In the third row the top level is an array, also a mismatch, but the
  // comma before the closing bracket comes first in rank.
  const std::vector<SyntaxCase> cases = {
      {"{\"code\":\"x\",\"data\":[", "unexpected end of JSON input", "cut short"},
      {"{\"code\":true} x", "invalid character 'x' after top-level value", "trailing text"},
      {"[1,2,]", "invalid character ']' looking for beginning of value", "top-level array"},
      {"{\"data\":[{\"cashBuy\":1}],\"message\":\"a\x02\"}",
       "invalid character '\\x02' in string literal", "control character after a mismatch"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeGetLatestBody(c.input).error(), c.expected) << c.note;
}

// The expected outcome of a successful decode. Keys that a body leaves out are expected as 0, an
// empty message and no records.
struct DecodeCase {
  std::string input;
  // The full 32-bit range is tested. The smallest code is written as -2147483647 - 1 in the table,
  // because 2147483648 by itself does not fit a 32-bit int.
  std::int32_t code;
  std::string message;
  // Compared in order, so a record at the wrong place fails just as a wrong record does.
  std::vector<GetLatestData> data;
  const char* note;
};

// The values are given by position and must follow the order of the members in GetLatestData. As
// they are all texts, a reordered struct would still compile and put them into the wrong fields.
const GetLatestData kUsd{"014",    "美元",   "USD",    "712.30",     "711.50",
                         "714.50", "705.90", "714.50", "2023-09-20", "10:30:00"};
// Differs from kUsd in each field but the date, so records that were swapped or mixed show up in
// the comparison.
const GetLatestData kJpy{"027",  "日元", "JPY",  "4.83",       "4.82",
                         "4.85", "4.67", "4.85", "2023-09-20", "10:30:01"};
// The same values as kUsd, as JSON text. The two have to be changed together.
constexpr char kUsdJson[] =
    "{\"currencyType\":\"014\",\"currencyCHName\":\"美元\",\"currencyENName\":\"USD\","
    "\"reference\":\"712.30\",\"foreignBuy\":\"711.50\",\"foreignSell\":\"714.50\","
    "\"cashBuy\":\"705.90\",\"cashSell\":\"714.50\",\"publishDate\":\"2023-09-20\","
    "\"publishTime\":\"10:30:00\"}";
// Keys in another order and spelt in other letter cases.
constexpr char kJpyJson[] =
    "{\"PUBLISHTIME\":\"10:30:01\",\"publishdate\":\"2023-09-20\",\"CashSell\":\"4.85\","
    "\"cashbuy\":\"4.67\",\"foreignSELL\":\"4.85\",\"ForeignBuy\":\"4.82\",\"Reference\":\"4.83\","
    "\"currencyenname\":\"JPY\",\"CURRENCYCHNAME\":\"日元\",\"currencyType\":\"027\"}";

// The rules in these rows: keys match without regard to letter case and after their escapes are
// decoded, unknown keys are skipped whole, a null leaves a code, message or record field as it
// was, and a later duplicate wins. A null for data, however, empties the list.
TEST(JsonDecode, FillsTheBody) {
  // The leading std::string makes the chain a string concatenation; two char arrays can't be
  // joined with a plus.
  const std::string twoRecords =
      std::string("{\"code\":0,\"message\":\"ok\",\"data\":[") + kUsdJson + "," + kJpyJson + "]}";
  // A repeated data array is merged element by element and then sets the length. Records {1,
  // cashBuy 2} and {3} followed by [{cashBuy 9}] leave one record with type 1 and cashBuy 9.
  // Records that were cut do not come back: three records, then an array of one, then an array of
  // two give the old first record and a fresh second one, without the type "2" that once stood
  // there.
  const std::vector<DecodeCase> cases = {
      {twoRecords, 0, "ok", {kUsd, kJpy}, "two records in answer order"},
      {"{\"code\":0}", 0, "", {}, "no data"},
      {"{\"code\":0,\"data\":null}", 0, "", {}, "data null"},
      {"{\"code\":0,\"data\":[]}", 0, "", {}, "data empty"},
      {"null", 0, "", {}, "top-level null"},
      {" \r\n null\t", 0, "", {}, "top-level null in white space"},
      {"{}", 0, "", {}, "empty object"},
      {"{\"code\":0,\"data\":[null]}", 0, "", {GetLatestData{}}, "null element"},
      {"{\"code\":0,\"data\":[{\"currencyENName\":\"XYZ\",\"extra\":[1,2]}]}",
       0,
       "",
       {Record({{&GetLatestData::CurrencyENName, "XYZ"}})},
       "unknown key skipped"},
      {"{\"extra\":[\"]}\\\"\",{\"x\":\"\\\\\"},-1.5e3,true,null],\"code\":5,\"data\":[{\"e\":{}, \"cashBuy\":\"1\"}]}",
       5,
       "",
       {Record({{&GetLatestData::CashBuy, "1"}})},
       "skipping stops at the right bracket"},
      {"{\"data\":[{\"currencyCHName\":\"a\\\"],\\\\\",\"cashBuy\":\"\\\\\"},{\"cashBuy\":\"]\"}]}",
       0,
       "",
       {Record({{&GetLatestData::CurrencyCHName, "a\"],\\"}, {&GetLatestData::CashBuy, "\\"}}),
        Record({{&GetLatestData::CashBuy, "]"}})},
       "brackets, commas and escaped quotes inside strings"},
      {"{\"CODE\":3}", 3, "", {}, "upper-case key"},
      {"{\"Code\":3,\"MESSAGE\":\"m\",\"Data\":[]}", 3, "m", {}, "mixed-case keys"},
      {"{\"cod\xC3\xA9\":5}", 0, "", {}, "a non-ASCII letter that folds to no ASCII one"},
      {"{\"me\xC5\xBF\xC5\xBF"
       "age\":\"m\"}",
       0,
       "m",
       {},
       "long s folds to s"},
      {"{\"\\u0063ode\":7,\"d\\u0061ta\":[{\"cash\\u0053ell\":\"9\"}]}",
       7,
       "",
       {Record({{&GetLatestData::CashSell, "9"}})},
       "escaped keys"},
      {"{\"code\":2147483647}", 2147483647, "", {}, "largest code"},
      {"{\"code\":-2147483648}", -2147483647 - 1, "", {}, "smallest code"},
      {"{\"code\":-0}", 0, "", {}, "minus zero"},
      {"{\"code\":null,\"message\":null,\"data\":[{\"cashBuy\":null}]}",
       0,
       "",
       {GetLatestData{}},
       "nulls leave fields empty"},
      {"{\"code\":1,\"code\":2}", 2, "", {}, "later code wins"},
      {"{\"code\":1,\"CODE\":null}", 1, "", {}, "later null code changes nothing"},
      {"{\"message\":\"a\",\"message\":null,\"Message\":\"b\"}",
       0,
       "b",
       {},
       "later message wins, null skipped"},
      {"{\"data\":[{\"cashBuy\":\"1\",\"CASHBUY\":\"2\",\"cashBuy\":null}]}",
       0,
       "",
       {Record({{&GetLatestData::CashBuy, "2"}})},
       "duplicate keys in a record"},
      {"{\"data\":[{\"currencyType\":\"1\",\"cashBuy\":\"2\"},{\"currencyType\":\"3\"}],"
       "\"data\":[{\"cashBuy\":\"9\"}]}",
       0,
       "",
       {Record({{&GetLatestData::CurrencyType, "1"}, {&GetLatestData::CashBuy, "9"}})},
       "later shorter array merges and truncates"},
      {"{\"data\":[{\"currencyType\":\"1\"}],\"data\":[{\"reference\":\"r\"},{\"cashSell\":\"s\"}]}",
       0,
       "",
       {Record({{&GetLatestData::CurrencyType, "1"}, {&GetLatestData::Reference, "r"}}),
        Record({{&GetLatestData::CashSell, "s"}})},
       "later longer array merges, then fresh records"},
      {"{\"data\":[{\"currencyType\":\"1\"},{\"currencyType\":\"2\"}],\"data\":[null,{}]}",
       0,
       "",
       {Record({{&GetLatestData::CurrencyType, "1"}}),
        Record({{&GetLatestData::CurrencyType, "2"}})},
       "later null or empty elements keep the records"},
      {"{\"data\":[{\"currencyType\":\"1\"}],\"data\":null}", 0, "", {}, "later data null empties"},
      {"{\"data\":[{\"currencyType\":\"1\"}],\"data\":[]}", 0, "", {}, "later empty array empties"},
      {"{\"data\":[{\"currencyType\":\"1\"}],\"data\":null,\"data\":[{\"cashBuy\":\"2\"}]}",
       0,
       "",
       {Record({{&GetLatestData::CashBuy, "2"}})},
       "after emptying, fresh records"},
      {"{\"data\":[{\"currencyType\":\"1\"},{\"currencyType\":\"2\"},{\"currencyType\":\"3\"}],"
       "\"data\":[{\"extra\":1}],\"data\":[{\"cashBuy\":\"4\"},{\"cashBuy\":\"5\"}]}",
       0,
       "",
       {Record({{&GetLatestData::CurrencyType, "1"}, {&GetLatestData::CashBuy, "4"}}),
        Record({{&GetLatestData::CashBuy, "5"}})},
       "an array that sets nothing still cuts the records before it"},
      {"{\"data\":[{\"cashBuy\":\"1\"}],\"data\":[null,{\"cashBuy\":null}]}",
       0,
       "",
       {Record({{&GetLatestData::CashBuy, "1"}}), GetLatestData{}},
       "an array that sets nothing lengthens the list"},
      {"{\"data\":[{\"cashBuy\":\"1\"},{\"cashBuy\":\"2\"}],\"code\":0,"
       "\"data\":[ {\"cashSell\":\"3\"} ,\n null ],\"data\":[{},{\"reference\":\"4\"}]}",
       0,
       "",
       {Record({{&GetLatestData::CashBuy, "1"}, {&GetLatestData::CashSell, "3"}}),
        Record({{&GetLatestData::CashBuy, "2"}, {&GetLatestData::Reference, "4"}})},
       "three arrays, white space between elements"},
  };
  for (const auto& c : cases) {
    const auto decoded = DecodeGetLatestBody(c.input);
    // Stops the whole test at the first row that fails to decode, so the rows after it do not run.
    ASSERT_TRUE(decoded.ok()) << c.note << ": " << decoded.error();
    EXPECT_EQ(decoded.value().Code, c.code) << c.note;
    EXPECT_EQ(decoded.value().Message(), c.message) << c.note;
    EXPECT_EQ(decoded.value().Data.size(), c.data.size()) << c.note;
    // Records gives the list as GetLatestData values. On a mismatch gtest prints them through the
    // PrintTo above, which it finds because that stands in the namespace of the type.
    EXPECT_EQ(Records(decoded.value().Data), c.data) << c.note;
  }
}

// One string literal and the text it must decode to.
struct StringCase {
  std::string json;  // the string literal as it stands in the body
  // May hold a NUL: the "escaped NUL kept" row gives its length, 3, so that the b after the NUL is
  // compared too.
  std::string expected;
  const char* note;
};

// Faulty text inside a string is no error: the decode must succeed, with U+FFFD standing in for
// what can't be represented. Only raw control characters below U+0020 are refused, and those rows
// are among the syntax faults.
TEST(JsonDecode, UnescapesStringsAndReplacesBadUtf8) {
  // U+FFFD in UTF-8. Each bad byte gives one of its own: the cut-short sequence E4 B8 gives two,
  // and the encoded surrogate ED A0 80 gives three, not one for the sequence.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<StringCase> cases = {
      {"\"\"", "", "empty"},
      {"\"美元 USD\"", "美元 USD", "valid UTF-8 unchanged"},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t", "simple escapes"},
      {"\"\\u0041\\u00e9\\u4E2D\"", "A\xC3\xA9\xE4\xB8\xAD", "\\u escapes of 1, 2 and 3 bytes"},
      {"\"a\\u0000b\"", std::string("a\0b", 3), "escaped NUL kept"},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80", "surrogate pair is one character"},
      {"\"\\ud800x\"", fffd + "x", "lone high surrogate"},
      {"\"\\udc00\"", fffd, "lone low surrogate"},
      {"\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF", "the last pair is U+10FFFF"},
      {"\"\\udfff\"", fffd, "the last lone low surrogate"},
      {"\"\\ud800\\ud83d\\ude00\"", fffd + "\xF0\x9F\x98\x80", "high surrogate before a pair"},
      {"\"\\ud800\\n\"", fffd + "\n", "high surrogate before another escape"},
      {"\"\\ude00\\ud83d\"", fffd + fffd, "pair in the wrong order"},
      {"\"\xD6\xD0\xCE\xC4\"", fffd + fffd + fffd + fffd,
       "legacy encoding: each bad byte replaced"},
      {"\"\xFF\xFE"
       "ab\xC3\"",
       fffd + fffd + "ab" + fffd, "bad bytes and a cut-short sequence"},
      {"\"\xE4\xB8\"", fffd + fffd, "three-byte sequence cut short"},
      {"\"\xC0\xAF\"", fffd + fffd, "overlong form"},
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd, "surrogate encoded in UTF-8"},
      {"\" \"", " ", "U+0020, the first character allowed raw"},
      {"\"\x7F\"", "\x7F", "DEL is allowed raw"},
  };
  for (const auto& c : cases) {
    // The same literal is put into the message and into a record field, so both places must
    // unescape alike.
    const auto decoded = DecodeGetLatestBody("{\"message\":" + c.json +
                                             ",\"data\":[{\"currencyCHName\":" + c.json + "}]}");
    ASSERT_TRUE(decoded.ok()) << c.note << ": " << decoded.error();
    EXPECT_EQ(decoded.value().Message(), c.expected) << c.note;
    const std::vector<GetLatestData> records = Records(decoded.value().Data);
    // An ASSERT, because records[0] below must not be read from an empty list.
    ASSERT_EQ(records.size(), 1u) << c.note;
    EXPECT_EQ(records[0].CurrencyCHName, c.expected) << c.note;
  }
}

// A mismatch names the kind of value found, with the digits or the literal for numbers and
// booleans, then the target field and what it accepts. The first one in the document counts, not
// the first in the order of the fields, as the rows with data and code in either order show.
TEST(JsonDecode, ReportsTheFirstTypeMismatchInDocumentOrder) {
  // A code needs a number written as an integer within 32 bits. So 0.0 and 1e0 are refused
  // although their values are whole, and 2147483648 is refused for being one above the largest.
  const std::string intoCode = " into field code of GetLatestBody (expects a 32-bit integer)";
  // The path holds no index: a mismatch in the second record reads the same as one in the first.
  const std::string intoBuy =
      " into field data.foreignBuy of GetLatestData (expects a string or null)";
  // Used when the element itself is of the wrong kind, so that there is no field within it to
  // name.
  const std::string intoElement =
      " into a GetLatestData element of field data (expects an object or null)";
  // Numbers are expected exactly as they stand in the body, for instance -12.5E+3, so the message
  // can't be built from a converted value.
  const std::vector<SyntaxCase> cases = {
      {"{\"code\":\"0\"}", "cannot decode JSON string" + intoCode, "code as a string"},
      {"{\"code\":0.0}", "cannot decode JSON number 0.0" + intoCode, "code with a fraction"},
      {"{\"code\":1e0}", "cannot decode JSON number 1e0" + intoCode, "code with an exponent"},
      {"{\"code\":-12.5E+3}", "cannot decode JSON number -12.5E+3" + intoCode,
       "digits shown as sent"},
      {"{\"code\":true}", "cannot decode JSON boolean true" + intoCode, "code as a boolean"},
      {"{\"code\":2147483648}", "cannot decode JSON number 2147483648" + intoCode,
       "code too large"},
      {"{\"code\":-2147483649}", "cannot decode JSON number -2147483649" + intoCode,
       "code too small"},
      {"{\"code\":99999999999999999999999}",
       "cannot decode JSON number 99999999999999999999999" + intoCode, "code far too large"},
      {"{\"code\":{\"a\":[\"}\"]}}", "cannot decode JSON object" + intoCode, "code as an object"},
      {"{\"message\":5}",
       "cannot decode JSON number 5 into field message of GetLatestBody (expects a string or null)",
       "message as a number"},
      {"{\"code\":0,\"data\":{}}",
       "cannot decode JSON object into field data of GetLatestBody (expects an array or null)",
       "data as an object"},
      {"{\"data\":\"[]\"}",
       "cannot decode JSON string into field data of GetLatestBody (expects an array or null)",
       "data as a string"},
      {"{\"data\":[5]}", "cannot decode JSON number 5" + intoElement, "element as a number"},
      {"{\"data\":[null,[]]}", "cannot decode JSON array" + intoElement, "element as an array"},
      {"{\"code\":0,\"data\":[{\"foreignBuy\":712.3}]}",
       "cannot decode JSON number 712.3" + intoBuy, "price as a number"},
      {"{\"data\":[{\"FOREIGNBUY\":false}]}", "cannot decode JSON boolean false" + intoBuy,
       "path names the field, not the key as spelt"},
      {"{\"data\":[{},{\"foreignBuy\":[\"x\"]}]}", "cannot decode JSON array" + intoBuy,
       "second record"},
      {"[]", "cannot decode JSON array into GetLatestBody (expects an object or null)",
       "top-level array"},
      {"\"x\"", "cannot decode JSON string into GetLatestBody (expects an object or null)",
       "top-level string"},
      {" 42 ", "cannot decode JSON number 42 into GetLatestBody (expects an object or null)",
       "top-level number"},
      {"false", "cannot decode JSON boolean false into GetLatestBody (expects an object or null)",
       "top-level false"},
      {"{\"data\":[{\"foreignBuy\":1}],\"code\":\"x\"}", "cannot decode JSON number 1" + intoBuy,
       "data before code: data's mismatch is first"},
      {"{\"code\":\"x\",\"data\":[{\"foreignBuy\":1}]}", "cannot decode JSON string" + intoCode,
       "code before data: code's mismatch is first"},
      {"{\"code\":1,\"code\":\"x\",\"code\":2}", "cannot decode JSON string" + intoCode,
       "a later valid duplicate does not clear the mismatch"},
  };
  for (const auto& c : cases) {
    const auto decoded = DecodeGetLatestBody(c.input);
    EXPECT_EQ(decoded.error(), c.expected) << c.note;
    // Holds even where good elements came first: in [null,[]] the null alone would make one
    // record, but the mismatch after it leaves the list empty.
    EXPECT_TRUE(decoded.value().Data.empty()) << c.note;
  }
}

}  // namespace
}  // namespace feed
