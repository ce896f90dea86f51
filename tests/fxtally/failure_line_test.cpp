/*
 * Checks the text of the failure line for a fixed time, then that writing it with the current time
 * takes a single write.
 */
#include <gtest/gtest.h>

#include <regex>

#include "fxtally/failure_line.h"
#include "support/captured_stream.h"

namespace {

TEST(FailureLine, StampPrefixMessageAndCrLf) {
  std::tm moment{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 mean January 2026.
  moment.tm_year = 2026 - 1900;
  moment.tm_mon = 0;
  moment.tm_mday = 5;
  moment.tm_hour = 7;
  moment.tm_min = 3;
  moment.tm_sec = 9;
  EXPECT_EQ(fxtally::FormatFailureLine(moment, "Post \"https://x/\": boom\nsecond"),
            "2026/01/05 07:03:09 获取工商银行牌价错误：Post \"https://x/\": boom\nsecond\r\n");

  moment.tm_year = 99 - 1900;  // year 99 keeps four digits
  // The stamp takes 20 bytes: 10 for the date, 8 for the time and a space after each.
  EXPECT_EQ(fxtally::FormatFailureLine(moment, "").substr(0, 20), "0099/01/05 07:03:09 ");
}

TEST(FailureLine, OneWriteWithCurrentTime) {
  console::testing::CapturedStream err;
  fxtally::WriteFailureLine(err, "resp code is 1, body is {}");
  ASSERT_EQ(err.Writes().size(), 1u);
  // The time of the run is unknown, so only the stamp's shape is checked.
  const std::regex shape(
      "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} 获取工商银行牌价错误：resp code is 1, body is "
      "\\{\\}\r\n");
  EXPECT_TRUE(std::regex_match(err.Writes()[0], shape)) << err.Writes()[0];
}

}  // namespace
