/*
 * Pins down the byte order of compareGridText() and both ways linesInRowOrder() can sort.
 */
#include "results/line_sort.h"

#include <gtest/gtest.h>

namespace {

TEST(CompareGridText, FoldsOnlyAsciiLettersAndPutsPrefixesFirst) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // '_' lies between 'Z' and 'a', so its two cases would change sign if letters were folded to
  // lower case.
  const Case cases[] = {
      {"b", "B", 0},       {"_", "Z", 1},          {"a", "_", -1},       {"ab", "abc", -1},
      {"", "", 0},         {"", "a", -1},          {"\xe9", "\xc9", 1},  {std::string("a\0", 2), "a", 1},
      {"[", "z", 1},       {"HTTP://X", "http://x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    const int result = compareGridText(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
    const int reverse = compareGridText(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
  }
}

TEST(LinesInRowOrder, OrdersLinesByRowKeepingTies) {
  const std::vector<GridLine> shuffled = {{5}, {2}, {9}, {2}, {0}};
  EXPECT_EQ(linesInRowOrder(shuffled), (std::vector<std::uint32_t>{4, 1, 3, 0, 2}));
  // Rows far beyond the number of lines (a chain late in a long scan).
  const std::vector<GridLine> chain = {{900000}, {700000}, {900001}, {700000}};
  // 900001 exceeds 4 * 4 + 1024 = 1040, so the stable sort runs instead.
  EXPECT_EQ(linesInRowOrder(chain), (std::vector<std::uint32_t>{1, 3, 0, 2}));
  EXPECT_TRUE(linesInRowOrder({}).empty());
}

}  // namespace
