/*
 * Checks that the syntax check returns an empty message for valid JSON.
 */
#include "json/json_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace json {
namespace {

// The samples include edge cases: a negative zero, blanks around a value, and a string with a DEL
// character and bytes that are not UTF-8, which are accepted too.
TEST(JsonSyntax, AcceptsEveryFormOfValidJson) {
  const std::vector<std::string> valid = {
      "null",
      " true ",
      "false",
      "0",
      "-0",
      "-0.0e-0",
      "12.5E+10",
      "\"\"",
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00Af\"",
      "[]",
      "{}",
      "[ 1 , [ ] , { } , \"x\" ]",
      "{\"a\":{\"b\":[null,{}]}}",
      "\"\x7F \xFF\xFE\"",
      "\t\r\n{\"a\" :\n1 }\n",
  };
  for (const auto& text : valid) EXPECT_EQ(CheckJsonSyntax(text), "") << text;
}

}  // namespace
}  // namespace json
