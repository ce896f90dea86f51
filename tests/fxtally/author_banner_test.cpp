/*
 * Compares the author banner's writes with the lines of the expected banner file, one write per
 * line.
 */
#include <gtest/gtest.h>

#include "fxtally/author_banner.h"
#include "support/captured_stream.h"
#include "support/expected_output.h"

namespace {

TEST(AuthorInformation, SixLinesOneWriteEach) {
  console::testing::CapturedStream out;
  fxtally::AuthorInformation(out);
  const std::vector<std::string> expected = fxtally::testing::LinesOf(fxtally::testing::Banner());
  // An unreadable file gives no lines, so this count stops two empty lists from passing as equal.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(out.Writes(), expected);
}

}  // namespace
