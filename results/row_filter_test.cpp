/*
 * Checks which rows RowPassesFilter lets through for a column, a text and the two flags, and how
 * the helpers beside it read redirects text, captions and text cells. A table of cases runs
 * against four shared rows, and each case lists the row indexes that must pass, so a change to one
 * row can alter the answer of several cases. Where decimal text is involved, SeparatorScope sets
 * the separator before the filter reads it.
 */
#include "results/row_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/cell_text.h"
#include "base/errors.h"
#include "results/text_cell.h"
#include "testing/separator_scope.h"

namespace {

// Sets just the fields the cases filter on; the rest of the row keeps its defaults.
trow makeRow(std::string url, int status, double response, std::string type, int size, std::string redirects,
             std::string header) {
  trow row;
  row.url = std::move(url);
  row.statusCode = status;
  row.responseTime = response;
  row.contentType = std::move(type);
  row.size = size;
  row.redirects = std::move(redirects);
  row.header = std::move(header);
  return row;
}

// The cases name these rows by index, so a new row belongs at the end, and each case must then be
// checked against it. Values sit on the limits: response 2.00 passes "2" but 2.5 does not, and
// size 10 passes "10" but 11 does not.
const std::vector<trow> kRows = {
    makeRow("https://Example.com/a", 200, 0.10, "text/html", 512, "0", "HTTP/1.1 200 OK\r\nServer: nginx\r\n"),
    makeRow("http://shop.test/cart", 404, 2.00, "text/plain", -1, "2 ", "HTTP/1.1 404 Not Found\r\nX-Cache: miss\r\n"),
    makeRow("https://loop.test/", 301, 2.5, "", 10, "3  Loop", "HTTP/1.1 301 Moved\r\n"),
    makeRow("https://big.test/file", 500, 0, "application/zip", 11, "0", ""),
};

struct FilterCase {
  const char* name;
  int column;
  bool on;
  bool inverted;
  const char* text;
  // In ascending order, because the test collects indexes in row order and compares the whole
  // vectors.
  std::vector<int> passing;  // indexes into kRows
};

class RowFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(RowFilterTest, KeepsExactlyTheMatchingRows) {
  SeparatorScope point('.');
  const FilterCase& c = GetParam();
  const FilterState state{c.column, c.on, c.inverted, c.text};
  std::vector<int> passing;
  for (int i = 0; i < static_cast<int>(kRows.size()); ++i)
    if (RowPassesFilter(kRows[static_cast<size_t>(i)], state)) passing.push_back(i);
  EXPECT_EQ(passing, c.passing);
}

// Inverting swaps the passing rows only while a filter is in force: status "4" gives {1} and
// inverted {0, 2, 3}, but an empty text or column -1 lets all four through although inverted is
// set. For redirects, "2" is a number and admits counts 0, 2 and 0, while "2 " is searched for as
// text and finds row 1 alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowFilterTest,
    ::testing::Values(
        FilterCase{"StatusPrefix", 3, true, false, "4", {1}},
        FilterCase{"StatusPrefixInverted", 3, true, true, "4", {0, 2, 3}},
        FilterCase{"StatusTwoDigits", 3, true, false, "30", {2}},
        FilterCase{"StatusOnlyAtStart", 3, true, false, "0", {}},
        FilterCase{"UrlIgnoresCase", 0, true, false, "EXAMPLE", {0}},
        FilterCase{"TypeIgnoresCase", 2, true, false, "HTML", {0}},
        FilterCase{"SizeAtMostIncludesNoSize", 5, true, false, "10", {1, 2}},
        FilterCase{"SizeNotANumberIsZero", 5, true, false, "k", {1}},
        FilterCase{"ResponseAtMost", 1, true, false, "2", {0, 1, 3}},
        FilterCase{"ResponseDecimal", 1, true, false, "0.1", {0, 3}},
        FilterCase{"ResponseInverted", 1, true, true, "0.1", {1, 2}},
        FilterCase{"RedirectsZero", 7, true, false, "0", {0, 3}},
        FilterCase{"RedirectsAtMostTwo", 7, true, false, "2", {0, 1, 3}},
        FilterCase{"RedirectsLoopWord", 7, true, false, "loop", {2}},
        FilterCase{"RedirectsBlankMakesItText", 7, true, false, "2 ", {1}},
        FilterCase{"HeaderIsColumn12", 12, true, false, "x-cache", {1}},
        FilterCase{"EmptyTextShowsAll", 0, true, false, "", {0, 1, 2, 3}},
        FilterCase{"EmptyTextNotInverted", 0, true, true, "", {0, 1, 2, 3}},
        FilterCase{"OffShowsAll", 3, false, false, "4", {0, 1, 2, 3}},
        FilterCase{"NoColumnShowsAll", -1, true, true, "4", {0, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RowFilter, ResponseReadsTheUsersSeparator) {
  SeparatorScope comma(',');
  // A reading that stopped at the comma would give 0 and refuse the response of 0.10.
  EXPECT_TRUE(RowPassesFilter(kRows[0], {1, true, false, "0,1"}));
  EXPECT_FALSE(RowPassesFilter(kRows[1], {1, true, false, "1,99"}));
}

TEST(RowFilter, RedirectCountIsTheNumberBeforeTheFirstBlank) {
  EXPECT_EQ(redirectCountOf("0"), 0);
  EXPECT_EQ(redirectCountOf("2 "), 2);
  EXPECT_EQ(redirectCountOf("3  Loop"), 3);
  EXPECT_EQ(redirectCountOf("12"), 12);
}

TEST(RowFilter, DamagedRedirectsTextThrowsTheConversionError) {
  // Gives "no error" when nothing is thrown, so one comparison checks both that the call fails and
  // what it says.
  const auto messageFor = [](const std::string& redirects) {
    try {
      redirectCountOf(redirects);
    } catch (const Error& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  // The message quotes only the part before the first blank: 'x2' for "x2 Loop", and nothing for "
  // 3", whose blank comes first.
  EXPECT_EQ(messageFor("x2 Loop"), "'x2' is not a valid integer value");
  EXPECT_EQ(messageFor(""), "'' is not a valid integer value");
  EXPECT_EQ(messageFor(" 3"), "'' is not a valid integer value");

  trow damaged = kRows[0];
  damaged.redirects = "Loop";
  // The text "1" is a number, so the filter must read a count from "Loop", and the error reaches
  // the caller.
  EXPECT_THROW(RowPassesFilter(damaged, {7, true, false, "1"}), Error);
  // A word is searched for, so the count is never read.
  EXPECT_TRUE(RowPassesFilter(damaged, {7, true, false, "oo"}));
}

TEST(RowFilter, ChoicesCaptionsLabelsAndColumns) {
  struct Choice {
    const char* caption;
    const char* label;
    int column;
  };
  // Choices 1 to 11 stand for the column one lower, but choice 12 stands for column 12, as column
  // 11 has no choice. Subtracting one is therefore no substitute for filterColumnOfChoice.
  const Choice choices[] = {
      {"Don't Filter", "Contains:", -1},
      {"URL", "Contains:", 0},
      {"Response", "Response less or equal to:", 1},
      {"Type", "Contains:", 2},
      {"Status Code", "Begins with:", 3},
      {"Reason", "Contains:", 4},
      {"Size", "Size less or equal to:", 5},
      {"Final URL", "Contains:", 6},
      {"Redirects", "Redirects less or equal to:", 7},
      {"Host", "Contains:", 8},
      {"Document", "Contains:", 9},
      {"Protocol", "Contains:", 10},
      {"Header", "Contains:", 12},
  };
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(filterChoiceCaption(i), choices[i].caption);
    EXPECT_EQ(filterLabelCaption(i), choices[i].label);
    EXPECT_EQ(filterColumnOfChoice(i), choices[i].column);
  }
  // The empty caption past the end matters: the summary filter's search by caption stops there.
  EXPECT_EQ(filterColumnOfChoice(13), -1);
  EXPECT_EQ(filterChoiceCaption(13), "");
}

// The filter and the sort read text cells in place; they must be the cells
// the grid shows.
TEST(TextCell, IsTheCellTextOfEveryTextColumn) {
  trow row = kRows[1];
  // The final and next URL differ so that a mix-up between the two grid kinds shows.
  row.reason = "Not Found";
  row.finalUrl = "https://final.test/";
  row.nextUrl = "https://next.test/";
  row.host = "shop.test";
  row.document = "cart";
  row.protocol = "HTTP/1.1";
  // Column -1 and kColumnCount are asked for too; a column without a text cell gives null and is
  // skipped, not compared.
  for (GridKind kind : {GridKind::Results, GridKind::Chain})
    for (int column = -1; column <= kColumnCount; ++column)
      if (const std::string* cell = textCell(row, kind, column)) {
        EXPECT_EQ(*cell, CellText(kind, row, column)) << column;
      }
}

}  // namespace
