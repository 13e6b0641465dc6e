/*
 * Compares captions, cell texts of both grid kinds and the number formats beneath them with exact
 * strings. The decimal separator is set through a free function and outlives a test, which is why
 * the tests that format numbers run on NumberTextTest. They start with a point, and the two format
 * tests switch to a comma on the way and leave it to TearDown to undo that. Many checks use bare
 * column numbers, so a change in the column order has to be carried over here.
 */
#include "base/cell_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/locale_format.h"

namespace {

// Runs each test with the point as separator and puts the user's back after.
class NumberTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = decimalSeparator();
    setDecimalSeparator('.');
  }
  // gtest runs this after a failed assertion too, so a comma set by one test does not reach the
  // next.
  void TearDown() override { setDecimalSeparator(m_saved); }

 private:
  char m_saved = '.';
};

// finalUrl and nextUrl differ on purpose: they are what tells the two grid kinds apart. The
// negative numbers show that a sign is kept in the text.
trow sampleRow() {
  trow row;
  row.url = "http://example.com/a";
  row.header = "HTTP/1.1 301 Moved\r\nLocation: /b\r\n";
  row.reason = "Moved";
  row.contentType = "text/html";
  row.finalUrl = "http://example.com/b";
  row.nextUrl = "http://example.com/next";
  row.host = "example.com";
  row.document = "a";
  row.protocol = "http";
  row.redirects = "3  Loop";
  row.statusCode = -301;
  row.size = -1;
  row.chainId = 42;
  row.responseTime = 0.125;
  return row;
}

TEST_F(NumberTextTest, EveryColumnOfBothGrids) {
  const trow row = sampleRow();
  const char* expected[kColumnCount] = {
      "http://example.com/a", "0.13", "text/html", "-301", "Moved", "-1", "http://example.com/b", "3  Loop",
      "example.com", "a", "http", "42", "HTTP/1.1 301 Moved\r\nLocation: /b\r\n"};
  for (int column = 0; column < kColumnCount; ++column) {
    EXPECT_EQ(CellText(GridKind::Results, row, column), expected[column]) << column;
    // Column 6 is the one whose text depends on the grid kind; it is checked after the loop.
    if (column != 6) {
      EXPECT_EQ(CellText(GridKind::Chain, row, column), expected[column]) << column;
    }
  }
  EXPECT_EQ(CellText(GridKind::Chain, row, 6), "http://example.com/next");
  EXPECT_EQ(CellText(GridKind::Results, row, -1), "");
  // 13 is TlsColumn::Protocol, not an unknown number; the text is empty because sampleRow sets no
  // TLS facts.
  EXPECT_EQ(CellText(GridKind::Results, row, 13), "");
}

TEST_F(NumberTextTest, ClearedRow) {
  const trow row;
  // redirects is a text that CellText returns as it is, so this "0" has to come from trow's own
  // default.
  EXPECT_EQ(CellText(GridKind::Results, row, 7), "0");
  EXPECT_EQ(CellText(GridKind::Results, row, 1), "0.00");
  EXPECT_EQ(CellText(GridKind::Results, row, 0), "");
  EXPECT_EQ(CellText(GridKind::Results, row, 12), "");
}

TEST(ColumnCaption, BothGrids) {
  EXPECT_EQ(columnCaption(GridKind::Results, 0), "URL");
  EXPECT_EQ(columnCaption(GridKind::Results, 6), "Final URL");
  EXPECT_EQ(columnCaption(GridKind::Chain, 6), "Next URL");
  EXPECT_EQ(columnCaption(GridKind::Chain, 11), "Chain ID");
  EXPECT_EQ(columnCaption(GridKind::Results, 12), "Header");
  // columnCaption stops at Header; the TLS caption for 13 comes from gridCaption.
  EXPECT_EQ(columnCaption(GridKind::Results, 13), "");
}

TEST_F(NumberTextTest, ResponseColumnTwoDecimalsRoundedInBothSeparators) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.125, "0.13"},    // an exact half rounds away from zero
      {0.375, "0.38"},
      {0.625, "0.63"},
      {2.875, "2.88"},
      {1.005, "1.00"},    // really 1.00499999...: no half
      {0.005, "0.01"},    // really 0.00500000...01
      {3, "3.00"},
      {0.25, "0.25"},
      {12, "12.00"},
      {0.004, "0.00"},
      {0.999, "1.00"},
      {1234567.891, "1234567.89"},  // no thousands separator
      {-0.001, "0.00"},   // no sign on a zero
      {-0.125, "-0.13"},
      {1e300, nullptr},   // a huge value from a report: every digit, not a cut text
  };
  for (const auto& c : cases) {
    trow row;
    row.responseTime = c.seconds;
    setDecimalSeparator('.');
    const std::string point = CellText(GridKind::Results, row, 1);
    setDecimalSeparator(',');
    const std::string comma = CellText(GridKind::Results, row, 1);
    // 1e300 has 301 digits before the separator; with the separator and two decimals that makes
    // 304 characters.
    if (!c.text) {
      EXPECT_EQ(point.size(), 304u);
      EXPECT_EQ(point.substr(point.size() - 3), ".00");
      continue;
    }
    std::string withComma = c.text;
    // Relies on each expected text holding a point, which two fixed decimals ensure.
    withComma[withComma.find('.')] = ',';
    EXPECT_EQ(point, c.text) << c.seconds;
    EXPECT_EQ(comma, withComma) << c.seconds;
  }
}

TEST_F(NumberTextTest, GeneralFormOfReportResponseTimes) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {0.453, "0.453"},
      {3, "3"},
      {30.5, "30.5"},
      {1.0 / 3, "0.333333333333333"},         // fifteen significant digits
      {2.0 / 3, "0.666666666666667"},
      {123456.789, "123456.789"},             // no thousands separator
      {0.1 + 0.2, "0.3"},                     // 0.30000000000000004
      {99.99999999999999, "100"},             // rounding carries into a new digit
      {0.00001, "0.00001"},                   // not below 0.00001: still fixed
      {0.0000123, "0.0000123"},
      {0.000001, "1E-6"},
      {0.0000015, "1.5E-6"},
      {1.5e-10, "1.5E-10"},
      {-0.25, "-0.25"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},                         // sixteen integer digits
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
  };
  // Has to run before the switch to a comma below, as the table's texts are written with points.
  for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.value), c.text) << c.value;
  setDecimalSeparator(',');
  EXPECT_EQ(formatGeneral(0.453), "0,453");
  EXPECT_EQ(formatGeneral(1.5e-6), "1,5E-6");
  // A whole number shows no separator, whichever one is set.
  EXPECT_EQ(formatGeneral(2), "2");
}

}  // namespace
