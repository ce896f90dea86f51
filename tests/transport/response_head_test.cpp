/*
 * Feeds raw header lines to a ResponseHead one by one and checks what it then reports: status,
 * fields, completeness, gzip coding, redirect and declared body length. Each test walks a table,
 * builds a new head for every row and prints the row's note or inputs when a check fails. The rows
 * hold the reading rules as input and expected result, so a change to the parser shows up as the
 * one rule it breaks.
 */
#include "transport/response_head.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace transport {
namespace {

// Passes the lines in the order given and does not insist on a blank one, so a row can also
// describe a head that was cut off.
ResponseHead Read(const std::vector<std::string>& lines) {
  ResponseHead head;
  for (const std::string& line : lines) head.AddLine(line);
  return head;
}

// `complete` is true only where the blank line of a final response was reached; an informational
// response, a short status or a missing blank line leaves it false.
struct HeadCase {
  std::vector<std::string> lines;
  long status;
  ResponseHead::Fields fields;
  bool complete;
  const char* note;
};

TEST(ResponseHead, ReadsTheFinalResponsesStatusAndFields) {
  // Folded lines are trimmed and joined by one space: "one", "\ttwo " and "  three" give "one two
  // three". After an empty value no space is put in front, so " gzip" gives "gzip". The status is
  // kept even when it ends nothing: "20" reads as 20, and "4041" stops after three digits at 404.
  const std::vector<HeadCase> cases = {
      {{"HTTP/1.1 200 OK\r\n", "Content-Type:  text/html \r\n", "\r\n"},
       200,
       {{"Content-Type", "text/html"}},
       true,
       "fields trimmed"},
      {{"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 204 No Content\r\n", "X-A: 1\r\n", "\r\n"},
       204,
       {{"X-A", "1"}},
       true,
       "an informational response leaves nothing"},
      {{"HTTP/1.1 100 Continue\r\n", "\r\n"}, 100, {}, false, "informational only"},
      {{"HTTP/1.1 200 OK\r\n", "X-A: one\r\n", "\ttwo \r\n", "  three\r\n", "\r\n"},
       200,
       {{"X-A", "one two three"}},
       true,
       "folded lines"},
      {{"HTTP/1.1 200 OK\r\n", "Content-Encoding:\r\n", " gzip\r\n", "\r\n"},
       200,
       {{"Content-Encoding", "gzip"}},
       true,
       "a value that starts on a folded line"},
      {{"HTTP/1.1 200 OK\r\n", "\r\n", "X-Trailer: 1\r\n"},
       200,
       {},
       true,
       "trailers after the end are ignored"},
      {{"HTTP/1.1 200 OK\r\n", "no colon here\r\n", " \r\n"},
       200,
       {},
       true,
       "a line without a colon is ignored; a blank line ends the head"},
      {{"HTTP/1.0 20\r\n", "\r\n"}, 20, {}, false, "a short status is no final one"},
      {{"HTTP/2 4041 Odd\r\n"}, 404, {}, false, "three digits at most"},
  };
  for (const HeadCase& c : cases) {
    const ResponseHead head = Read(c.lines);
    EXPECT_EQ(head.status(), c.status) << c.note;
    EXPECT_EQ(head.fields(), c.fields) << c.note;
    EXPECT_EQ(head.complete(), c.complete) << c.note;
  }
}

// `fieldLines` hold no line ends, since the test appends them. `kept` is empty unless a row sets
// it, so most rows expect both the coding and the length to be gone.
struct CodingCase {
  std::vector<std::string> fieldLines;
  bool gzip;
  const char* note;
  ResponseHead::Fields kept = {};  // once the coding is forgotten
};

TEST(ResponseHead, OnlyAFirstContentEncodingOfGzipMeansGzip) {
  const std::vector<CodingCase> cases = {
      {{"Content-Encoding: gzip"}, true, "gzip"},
      {{"content-encoding: GZip "}, true, "any letter case"},
      {{"Content-Encoding: deflate"}, false, "deflate"},
      {{"Content-Encoding: br"}, false, "br"},
      {{"Content-Encoding: utf-8"}, false, "a charset where a coding belongs"},
      {{"Content-Encoding: gzip, identity"}, false, "a list"},
      {{"Content-Encoding: identity", "Content-Encoding: gzip"}, false, "the first field decides"},
      {{"content-encoding: gzip", "content-length: 3"}, true, "lower-case names go too"},
      {{"Transfer-Encoding: gzip"}, false, "a transfer coding", {{"Transfer-Encoding", "gzip"}}},
      {{}, false, "no coding"},
  };
  for (const CodingCase& c : cases) {
    std::vector<std::string> lines = {"HTTP/1.1 200 OK\r\n"};
    for (const std::string& field : c.fieldLines) lines.push_back(field + "\r\n");
    // Every row gets a length, because it counts the coded bytes and would be wrong for the
    // decoded body: ForgetCoding must drop it along with Content-Encoding.
    lines.push_back("Content-Length: 10\r\n");
    lines.push_back("\r\n");
    ResponseHead head = Read(lines);
    EXPECT_EQ(head.GzipCoded(), c.gzip) << c.note;
    // Called on rows that are not gzip too, so Content-Encoding must go whatever its value, while
    // Transfer-Encoding stays.
    head.ForgetCoding();
    EXPECT_EQ(head.fields(), c.kept) << c.note;
  }
}

TEST(ResponseHead, ARedirectNeedsItsStatusAndALocation) {
  struct Case {
    std::string status;
    std::string location;
    bool redirect;
    std::string name = "Location";
  };
  // 300 and 304 are in the 3xx range but do not redirect, even with a location. The field name
  // must match as a whole in any letter case, so Content-Location does not count.
  const std::vector<Case> cases = {
      {"301", "/a", true},
      {"302", "/a", true},
      {"303", "/a", true},
      {"307", "/a", true},
      {"308", "/a", true},
      {"300", "/a", false},
      {"304", "/a", false},
      {"302", "", false},
      {"302", "/a", true, "location"},
      {"301", "/a", true, "LOCATION"},
      {"302", "/a", false, "Content-Location"},
  };
  for (const Case& c : cases) {
    // An empty location still sends the line "Location: ", so that row tests a field that is
    // present without a value, not an absent one.
    const ResponseHead head =
        Read({"HTTP/1.1 " + c.status + " X\r\n", c.name + ": " + c.location + "\r\n", "\r\n"});
    EXPECT_EQ(head.IsRedirect(), c.redirect) << c.status << " " << c.name << " " << c.location;
  }
}

TEST(ResponseHead, TheDeclaredLengthIsAllDigitsAndNotOverridden) {
  struct Case {
    std::vector<std::string> fields;
    // nullopt means that no usable length was declared, which differs from a declared length of 0.
    std::optional<std::uint64_t> length;
    const char* note;
    std::string status = "200";
  };
  // 184467440737095516160 is ten times 2^64, so a parser that wrapped around would read it as 0;
  // the expected result is held at UINT64_MAX instead.
  const std::vector<Case> cases = {
      {{"Content-Length: 1024"}, 1024, "plain"},
      {{"content-length:0"}, 0, "any letter case, zero"},
      {{"Content-Length: 99999999999999"}, 99999999999999, "far past any body limit"},
      {{"Content-Length: 184467440737095516160"}, UINT64_MAX, "past 64 bits reads as the most"},
      {{"Content-Length: 5", "Content-Length: 7"}, 5, "the first field counts"},
      {{}, std::nullopt, "none declared"},
      {{"Content-Length: "}, std::nullopt, "empty"},
      {{"Content-Length: -1"}, std::nullopt, "a sign"},
      {{"Content-Length: 1e3"}, std::nullopt, "not all digits"},
      {{"Content-Length: 10", "Transfer-Encoding: chunked"}, std::nullopt, "chunked wins"},
      {{"Content-Length: 10"}, std::nullopt, "no body after 204", "204"},
      {{"Content-Length: 10"}, std::nullopt, "no body after 304", "304"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {"HTTP/1.1 " + c.status + " X\r\n"};
    for (const std::string& field : c.fields) lines.push_back(field + "\r\n");
    lines.emplace_back("\r\n");
    EXPECT_EQ(Read(lines).ContentLength(), c.length) << c.note;
  }
}

}  // namespace
}  // namespace transport
