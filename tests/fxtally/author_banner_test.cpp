#include <gtest/gtest.h>

#include "fxtally/author_banner.h"
#include "support/captured_stream.h"

namespace {

TEST(AuthorInformation, SixLinesOneWriteEach) {
  console::testing::CapturedStream out;
  fxtally::AuthorInformation(out);
  const std::string rule(40, '-');
  const std::vector<std::string> expected{
      "welcome to our website https://ratewick.example.com\n",
      rule + "\n",
      "软件名称：Ratewick\n",
      "腾讯扣扣：0000000\n",
      "电子邮箱：hello@ratewick.example.com\n",
      rule + "\n",
  };
  EXPECT_EQ(out.Writes(), expected);
}

}  // namespace
