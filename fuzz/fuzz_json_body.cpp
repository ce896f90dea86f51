// The answer's body as GetLatest decodes it: bytes in, records or the exact error text out.
// Where the body is UTF-8 and nests at most kMaxJsonDepth deep, our syntax verdict must be
// that of an independent strict parser.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "feed/get_latest.h"
#include "feed/json_decode.h"
#include "json/json_syntax.h"
#include "support/canned_transport.h"
#include "support/quote_lists.h"
#include "text/utf8.h"

namespace {

void Fail(const char* what, std::string_view body, const std::string& error) {
  std::fprintf(stderr, "%s\nbody: %.*s\nerror: %s\n", what, static_cast<int>(body.size()),
               body.data(), error.c_str());
  std::abort();
}

// The deepest nesting of brackets outside strings; exact for any text that is valid JSON.
std::size_t NestingDepth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// The text with every \u escape of a surrogate made a plain letter: the other parser refuses
// lone surrogates, which the quote API's strings may carry (they decode to U+FFFD).
std::string WithoutSurrogateEscapes(std::string text) {
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (text[i + 1] == 'u' && i + 5 < text.size() && (text[i + 2] == 'd' || text[i + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(text[i + 3]) != std::string_view::npos &&
        hex(text[i + 4]) && hex(text[i + 5])) {
      text.replace(i + 2, 4, "0041");
    }
    ++i;  // the escaped character
  }
  return text;
}

bool IsJsonNumber(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    return i > from;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// The text with every number outside strings made 0: the other parser refuses numbers whose
// magnitude overflows a double, which the grammar allows and the quote API's bodies may hold.
std::string WithSmallNumbers(std::string_view text) {
  const auto numberChar = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  std::string out;
  bool inString = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size())
        out.push_back(text[++i]);
      else if (c == '"')
        inString = false;
      ++i;
    } else if (numberChar(c)) {
      std::size_t end = i;
      while (end < text.size() && numberChar(text[end])) ++end;
      const std::string_view run = text.substr(i, end - i);
      out.append(IsJsonNumber(run) ? std::string_view("0") : run);
      i = end;
    } else {
      inString = c == '"';
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  feed::testing::CannedTransport transport = feed::testing::Answering(body);
  const auto quotes = feed::GetLatest(transport);
  const std::string& error = quotes.error();

  // Every failure has one of the documented forms, a non-zero code with the whole body.
  const auto decoded = feed::DecodeGetLatestBody(body);
  if (!quotes.ok()) {
    if (!quotes.value().empty()) Fail("records beside an error", body, error);
    const bool codeError =
        decoded.ok() && decoded.value().Code != 0 &&
        error == "resp code is " + std::to_string(decoded.value().Code) + ", body is " + body;
    const bool known = codeError || error == "unexpected end of JSON input" ||
                       StartsWith(error, "invalid character '") ||
                       StartsWith(error, "cannot decode JSON ");
    if (!known) Fail("an error of no known form", body, error);
  } else if (!decoded.ok() || decoded.value().Code != 0 ||
             feed::testing::Records(decoded.value().Data) !=
                 feed::testing::Records(quotes.value())) {
    Fail("GetLatest succeeded where the decoding says otherwise", body, decoded.error());
  }

  const std::string syntax = json::CheckJsonSyntax(body);
  const bool syntaxOk = syntax.empty();
  // A syntax error is what GetLatest reports, unchanged; without one it reports none.
  if (!syntaxOk && error != syntax) Fail("GetLatest hid the syntax error", body, error);
  if (syntaxOk &&
      (error == "unexpected end of JSON input" || StartsWith(error, "invalid character")))
    Fail("a syntax error for valid JSON", body, error);

  if (!text::IsValidUtf8(body) || NestingDepth(body) > json::kMaxJsonDepth) return 0;
  // The other parser skips a byte order mark, which the quote API's JSON may not carry.
  if (StartsWith(body, "\xEF\xBB\xBF")) {
    if (syntaxOk) Fail("accepted a byte order mark", body, syntax);
    return 0;
  }
  // The other parser takes a NUL byte for the end of the text; no JSON text can hold one.
  if (body.find('\0') != std::string::npos) {
    if (syntaxOk) Fail("accepted a NUL byte", body, syntax);
    return 0;
  }
  const bool otherOk = nlohmann::json::accept(WithSmallNumbers(WithoutSurrogateEscapes(body)));
  if (syntaxOk != otherOk)
    Fail(syntaxOk ? "accepted what the other parser rejects"
                  : "rejected what the other parser accepts",
         body, syntax);
  return 0;
}
