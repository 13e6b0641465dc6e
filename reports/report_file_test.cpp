/*
 * Checks that report rows written to disk come back with the same fields, and that writing them
 * again gives the same bytes. A test either builds rows with makeRow and addRow and sends them
 * through WriteReport, or takes the lines of rowLines, changes some by index, joins them and
 * writes the file by hand, which reaches input the writer would not produce. The fixture's read()
 * then fills m_read and m_origins, which the checks look at. Later tests run ReportReader over the
 * same files and hold it to what ReadReport gave. The expected number texts depend on the decimal
 * separator, which the fixture sets to a point.
 */
#include "reports/report_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QTemporaryDir>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/locale_format.h"
#include "base/safe_write.h"
#include "testing/separator_scope.h"

namespace {

// Assigns the whole row to the slot from nextRow() before committing it, so a caller may change
// its own row afterwards and add it again.
void addRow(ResultRows& rows, const trow& row) {
  rows.nextRow() = row;
  rows.commitRow();
}

// Leaves nextUrl and redirects at their defaults. The header ends in CR LF, as the writer turns
// such pairs into markers. 0.25 has an exact binary value, so it cannot blur a comparison.
trow makeRow(const std::string& url, int chainId, bool isRedirect) {
  trow row;
  row.url = url;
  row.header = "HTTP/1.1 200 OK\r\nServer: test\r\n";
  row.reason = "OK";
  row.contentType = "text/html";
  row.finalUrl = "Original";
  row.host = "a.example";
  row.document = "/";
  row.protocol = "http";
  row.statusCode = 200;
  row.size = 512;
  row.chainId = chainId;
  row.responseTime = 0.25;
  row.isRedirect = isRedirect;
  return row;
}

// Fifteen report lines of a plain origin row, for hand-made files.
std::vector<std::string> rowLines(const std::string& url) {
  // Tests overwrite entries by 0-based index: 1 header, 5 next URL, 9 status code, 10 size, 11
  // chain id, 12 redirects, 13 response time, 14 redirect flag. The chain id is 1 in every call,
  // so rows joined from several calls share one chain.
  return {url, "HTTP/1.1 200 OK<headerline>", "OK", "text/html", "Original", "", "a.example", "/", "http",
          "200", "512", "1", "0", "0.25", "False"};
}

// The last line gets its CR LF too, so a file cut short in these tests lacks whole lines, not the
// end of one.
std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// GoogleTest builds a new fixture for each test, but within one test m_read lives on from read to
// read. A second read therefore starts with the rows of the first and relies on ReadReport to
// replace them.
class ReportFileTest : public ::testing::Test {
 protected:
  QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  // Reads fileName into m_read, recording the origin rows reported.
  void read(const QString& fileName) {
    // Only the origins are cleared here; the rows are left for ReadReport to clear or keep. When
    // it throws, the origins reported up to then stay in m_origins for the test to check.
    m_origins.clear();
    ReadReport(m_read, fileName, [this](int row) { m_origins.push_back(row); });
  }

  // Writes a hand-made file and reads it.
  void readText(const std::string& text) {
    // The same file is overwritten on each call, so loops over cases need no names of their own.
    writeFileSafely(path("hand.trelvo"), text);
    read(path("hand.trelvo"));
  }

  QTemporaryDir m_dir;
  // Keeps expected texts such as 0.453 independent of the machine's locale. The comma test puts a
  // second scope on top of it.
  SeparatorScope m_point{'.'};
  ResultRows m_read;
  std::vector<int> m_origins;
};

TEST_F(ReportFileTest, WritesFifteenLinesPerRowAndReadsThemBackExactly) {
  ResultRows rows;
  trow origin = makeRow("http://a.example/", 7, false);
  origin.header = "HTTP/1.1 301 Moved\r\nLocation: /b\r\n";
  origin.reason = "Moved";
  origin.nextUrl = "http://a.example/b";
  origin.finalUrl = "http://a.example/c";
  // The two blanks inside this text, and the one at the end of "2 " below, must come back
  // unchanged: a reader that trimmed text lines would fail here.
  origin.redirects = "3  Loop";
  origin.statusCode = -1;
  origin.size = -1;
  origin.responseTime = 0.453;
  addRow(rows, origin);
  trow hop = makeRow("http://a.example/b", 7, true);
  hop.header.clear();
  hop.responseTime = 0.1;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int; this way the lowest int
  // value is reached without leaving the type.
  hop.size = -2147483647 - 1;
  addRow(rows, hop);
  trow other = makeRow("http://b.example/", 9, false);
  other.redirects = "2 ";
  other.responseTime = 2e-6;
  other.statusCode = 2147483647;
  addRow(rows, other);

  WriteReport(rows, path("a.trelvo"));
  const std::string bytes = readWholeFile(path("a.trelvo"));
  const std::string firstRow =
      "http://a.example/\r\n"
      "HTTP/1.1 301 Moved<headerline>Location: /b<headerline>\r\n"
      "Moved\r\ntext/html\r\nhttp://a.example/c\r\nhttp://a.example/b\r\na.example\r\n/\r\nhttp\r\n"
      "-1\r\n-1\r\n7\r\n3  Loop\r\n0.453\r\nFalse\r\n";
  // Compares only the start of the file, which pins the order of the fifteen lines and shows that
  // nothing comes before the first row.
  EXPECT_EQ(bytes.substr(0, firstRow.size()), firstRow);
  EXPECT_NE(bytes.find("\r\n\r\n"), std::string::npos) << "an empty header is an empty line";
  // A small time is written with a capital E and no padding zeros in the exponent.
  EXPECT_NE(bytes.find("\r\n2 \r\n2E-6\r\nFalse\r\n"), std::string::npos);
  // Runs from the size line to the end of the hop's row. The 0 between chain id and time is the
  // redirects line, which makeRow did not set.
  EXPECT_NE(bytes.find("\r\n-2147483648\r\n7\r\n0\r\n0.1\r\nTrue\r\n"), std::string::npos);

  read(path("a.trelvo"));
  ASSERT_EQ(m_read.RowCount(), 3);
  // Row 1 is a redirect hop, so the callback passes over it and reports rows 0 and 2.
  EXPECT_EQ(m_origins, (std::vector<int>{0, 2}));
  for (int i = 0; i < 3; ++i) {
    const trow& want = rows[i];
    const trow& got = m_read[i];
    EXPECT_EQ(got.url, want.url);
    EXPECT_EQ(got.header, want.header);
    EXPECT_EQ(got.reason, want.reason);
    EXPECT_EQ(got.contentType, want.contentType);
    EXPECT_EQ(got.finalUrl, want.finalUrl);
    EXPECT_EQ(got.nextUrl, want.nextUrl);
    EXPECT_EQ(got.host, want.host);
    EXPECT_EQ(got.document, want.document);
    EXPECT_EQ(got.protocol, want.protocol);
    EXPECT_EQ(got.redirects, want.redirects);
    EXPECT_EQ(got.statusCode, want.statusCode);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.chainId, want.chainId);
    // Exact comparison of doubles works because these times have far fewer than fifteen digits, so
    // their text converts back to the same value.
    EXPECT_EQ(got.responseTime, want.responseTime);
    EXPECT_EQ(got.isRedirect, want.isRedirect);
  }
  // The file holds only a chain id per row; the lookup by chain has to be rebuilt while reading.
  EXPECT_EQ(m_read.chainRows(7), (std::vector<int>{0, 1}));
  EXPECT_EQ(m_read.originRow(9), 2);

  WriteReport(m_read, path("b.trelvo"));
  EXPECT_EQ(readWholeFile(path("b.trelvo")), bytes);
}

TEST_F(ReportFileTest, ResponseTimesKeepTheirTextThroughWriteReadWrite) {
  // Fifteen significant digits survive a read; what the writer puts down
  // is what it writes again.
  const double times[] = {0.453, 0.1, 1e-6, 1.5e-6, 0.00001, 12.0, 0.1 + 0.2, 123456.789012345678, 0,
                          1e20, std::numeric_limits<double>::infinity()};
  ResultRows rows;
  for (double time : times) {
    trow row = makeRow("http://a.example/", 1, false);
    row.responseTime = time;
    addRow(rows, row);
  }
  WriteReport(rows, path("a.trelvo"));
  read(path("a.trelvo"));
  WriteReport(m_read, path("b.trelvo"));
  // Only the texts are compared for the whole list, as some values do change. 0.1 + 0.2 is
  // 0.30000000000000004, is written as 0.3 with fifteen digits and is read as the nearest double
  // to 0.3, yet gives 0.3 again when written.
  EXPECT_EQ(readWholeFile(path("b.trelvo")), readWholeFile(path("a.trelvo")));
  EXPECT_EQ(m_read[0].responseTime, 0.453);
  EXPECT_EQ(m_read[2].responseTime, 1e-6);
  EXPECT_NE(readWholeFile(path("a.trelvo")).find("\r\n1E-6\r\n"), std::string::npos);
}

TEST_F(ReportFileTest, CommaLocaleWritesAndReadsCommaTimes) {
  // Covers both the writing and the reading below, since the separator in force decides how a time
  // is spelled.
  SeparatorScope comma(',');
  ResultRows rows;
  trow row = makeRow("http://a.example/", 1, false);
  row.responseTime = 0.453;
  addRow(rows, row);
  row.responseTime = 1.5e-6;
  addRow(rows, row);
  WriteReport(rows, path("a.trelvo"));
  const std::string bytes = readWholeFile(path("a.trelvo"));
  EXPECT_NE(bytes.find("\r\n0,453\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\n1,5E-6\r\n"), std::string::npos);
  read(path("a.trelvo"));
  ASSERT_EQ(m_read.RowCount(), 2);
  EXPECT_EQ(m_read[0].responseTime, 0.453);
  EXPECT_EQ(m_read[1].responseTime, 1.5e-6);

  // A report saved where the separator is a point still opens.
  std::vector<std::string> lines = rowLines("http://a.example/");
  // The comma scope is still active here, so the reader has to accept a point even though the
  // writer would now put a comma.
  lines[13] = "0.453";
  readText(join(lines));
  ASSERT_EQ(m_read.RowCount(), 1);
  EXPECT_EQ(m_read[0].responseTime, 0.453);
}

TEST_F(ReportFileTest, LineBreaksAndNulsInsideFieldsBecomeBlanks) {
  ResultRows rows;
  trow row = makeRow("http://a.example/a\nb", 1, false);
  row.reason = "Bad\rReason";
  // The length is given because a string built from the bare literal would end at the zero byte.
  row.document = std::string("/x\0y", 4);
  // The lone LF after "a" becomes a blank. In CR CR LF the first CR has no LF behind it and
  // becomes a blank, while the second forms a pair and stays a line break. The zero byte after "Y:
  // " adds a second blank there.
  row.header = std::string("HTTP/1.1 200 OK\r\nX: a\nb\r\r\nY: \0z\r\n", 33);
  addRow(rows, row);
  // A row after the damaged one shows that no break got through: one extra line would shift each
  // later field by one.
  addRow(rows, makeRow("http://b.example/", 2, false));
  WriteReport(rows, path("a.trelvo"));
  read(path("a.trelvo"));
  ASSERT_EQ(m_read.RowCount(), 2);
  EXPECT_EQ(m_read[0].url, "http://a.example/a b");
  EXPECT_EQ(m_read[0].reason, "Bad Reason");
  EXPECT_EQ(m_read[0].document, "/x y");
  EXPECT_EQ(m_read[0].header, "HTTP/1.1 200 OK\r\nX: a b \r\nY:  z\r\n");
  EXPECT_EQ(m_read[1].url, "http://b.example/");
  WriteReport(m_read, path("b.trelvo"));
  EXPECT_EQ(readWholeFile(path("b.trelvo")), readWholeFile(path("a.trelvo")));
}

TEST_F(ReportFileTest, HeaderLineMarkerMatchesInAnyCase) {
  std::vector<std::string> lines = rowLines("http://a.example/");
  lines[1] = "HTTP/1.1 200 OK<HEADERLINE>Server: x<HeaderLine>";
  readText(join(lines));
  ASSERT_EQ(m_read.RowCount(), 1);
  EXPECT_EQ(m_read[0].header, "HTTP/1.1 200 OK\r\nServer: x\r\n");

  // A received header that holds the marker text itself comes back as a line
  // break: the format has no escape for it.
  ResultRows rows;
  trow row = makeRow("http://a.example/", 1, false);
  row.header = "HTTP/1.1 200 OK\r\nX: <headerline>\r\n";
  addRow(rows, row);
  WriteReport(rows, path("a.trelvo"));
  read(path("a.trelvo"));
  // The marker inside the X line turns into CR LF and the line's own CR LF follows, which leaves
  // an empty line in the header.
  EXPECT_EQ(m_read[0].header, "HTTP/1.1 200 OK\r\nX: \r\n\r\n");
}

TEST_F(ReportFileTest, AFiftyMegabyteHeaderLineIsReadWhole) {
  // A forged row whose header line is 50 MB: markers in two letter cases, a
  // lone "<" and a marker cut short all the way through, then a plain row.
  const std::string unit = "X-Filler: a<b <headerlin<HeaderLine>X: <HEADERLINE>";
  // The cut marker is followed at once by a whole one, so a search that fails on the second "<"
  // must begin again at that character, not after it. Each unit shrinks from 51 bytes to 31.
  const std::string unitRead = "X-Filler: a<b <headerlin\r\nX: \r\n";
  std::string line, header;
  // Rounds down to whole units: 52428800 / 51 gives 1028015, so the line holds about two million
  // markers. Replacing them one by one in place would move the rest of the line each time.
  const size_t units = (size_t{50} << 20) / unit.size();
  line.reserve(units * unit.size());
  header.reserve(units * unitRead.size());
  for (size_t k = 0; k < units; ++k) {
    line += unit;
    header += unitRead;
  }
  std::vector<std::string> lines = rowLines("http://a.example/");
  lines[1] = std::move(line);
  const std::vector<std::string> next = rowLines("http://b.example/");
  // The plain row shows that the reader finds the right place again after the long line.
  lines.insert(lines.end(), next.begin(), next.end());
  readText(join(lines));
  ASSERT_EQ(m_read.RowCount(), 2);
  EXPECT_EQ(m_read[0].header.size(), header.size());
  EXPECT_TRUE(m_read[0].header == header) << "the header differs";  // not printed: 50 MB
  EXPECT_EQ(m_read[0].url, "http://a.example/");
  EXPECT_EQ(m_read[0].reason, "OK");
  EXPECT_EQ(m_read[1].url, "http://b.example/");
  EXPECT_EQ(m_read[1].header, "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(m_origins, (std::vector<int>{0, 1}));
}

// The value a row took from one of its numeric lines (0-based line index).
double numericField(const trow& row, int line) {
  switch (line) {
    case 9: return row.statusCode;
    case 10: return row.size;
    case 11: return row.chainId;
    case 13: return row.responseTime;
    default: return row.isRedirect ? 1 : 0;
  }
}

TEST_F(ReportFileTest, NumericLinesAcceptTheLenientForms) {
  struct Case {
    int line;
    const char* text;
    double expected;
  };
  // Blanks around a number and a plus sign are accepted, and True and False count as 1 and 0 on a
  // number line. 2.5 on the chain id line is a number but no integer, so it only counts as true
  // and gives 1. On the flag line a number other than 0 means true. A negative time is taken as it
  // stands.
  const Case cases[] = {
      {9, " +12 ", 12}, {9, "-404", -404}, {10, "True", 1},   {10, "fALSE", 0}, {11, "2.5", 1},
      {13, " 1E-6", 1e-6}, {13, "-3", -3}, {14, "TRUE", 1},    {14, "2", 1},     {14, "0", 0},
      // The size holds 64 bits; status code and chain id stay 32-bit, so
      // beyond that a number only counts as true.
      {10, "3000000000", 3e9}, {10, "-1", -1}, {9, "3000000000", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> lines = rowLines("http://a.example/");
    lines[static_cast<size_t>(c.line)] = c.text;
    readText(join(lines));
    ASSERT_EQ(m_read.RowCount(), 1);
    EXPECT_EQ(numericField(m_read[0], c.line), c.expected);
  }
}

TEST_F(ReportFileTest, SizeAboveThirtyTwoBitsIsWrittenAndReadBack) {
  ResultRows rows;
  trow row = makeRow("http://a.example/big.iso", 1, false);
  // Above 2147483647, so a size passed through a 32-bit int anywhere on the way would come back
  // changed.
  row.size = 3000000000;
  addRow(rows, row);
  WriteReport(rows, path("big.trelvo"));
  // The status code before it and the chain id after it tie the match to the size line.
  EXPECT_NE(readWholeFile(path("big.trelvo")).find("\r\n200\r\n3000000000\r\n1\r\n"), std::string::npos);
  read(path("big.trelvo"));
  ASSERT_EQ(m_read.RowCount(), 1);
  EXPECT_EQ(m_read[0].size, 3000000000);
}

TEST_F(ReportFileTest, BadNumericLineStopsReadingAndKeepsTheRowsBefore) {
  // The whole-number lines fail with the Boolean message too, because text that is no integer is
  // tried as a truth value last.
  const std::string boolean = "Could not convert variant of type (String) into type (Boolean)";
  const std::string dbl = "Could not convert variant of type (String) into type (Double)";
  struct Case {
    int line;
    const char* text;
    // Refers to one of the two strings above, which must outlive the table.
    const std::string& message;
  };
  // An empty number line is an error and not a zero, and a blank between sign and digits is
  // refused, unlike blanks around the number.
  const Case cases[] = {
      {9, "", boolean},     {9, "12abc", boolean}, {10, "- 5", boolean}, {11, "yes", boolean},
      {13, "", dbl},        {13, "fast", dbl},     {13, "1.2.3", dbl},   {14, "maybe", boolean},
      {14, "", boolean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("line ") + std::to_string(c.line + 1) + " \"" + c.text + "\"");
    std::vector<std::string> lines = rowLines("http://a.example/");
    std::vector<std::string> bad = rowLines("http://b.example/");
    bad[static_cast<size_t>(c.line)] = c.text;
    lines.insert(lines.end(), bad.begin(), bad.end());
    // A good row after the bad one tells stopping from skipping: a reader that went on would end
    // with two rows.
    const std::vector<std::string> third = rowLines("http://c.example/");
    lines.insert(lines.end(), third.begin(), third.end());
    try {
      readText(join(lines));
      ADD_FAILURE() << "no error";
    } catch (const ReportReadError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_TRUE(error.rowsReplaced);
    }
    EXPECT_EQ(m_read.RowCount(), 1);
    EXPECT_EQ(m_origins, (std::vector<int>{0}));
    EXPECT_EQ(m_read[0].url, "http://a.example/");
    // Index 1 lies past the last row and gives an empty row, so a field of the failed row still in
    // that slot would show.
    EXPECT_EQ(m_read[1].url, "") << "the failing row leaves nothing behind";
    // All three rows carry chain id 1, so a failed row entered in the lookup would make this {0,
    // 1}.
    EXPECT_EQ(m_read.chainRows(1), (std::vector<int>{0}));
  }
}

TEST_F(ReportFileTest, IncompleteLastRowIsDroppedSilently) {
  std::vector<std::string> lines = rowLines("http://a.example/");
  std::vector<std::string> hop = rowLines("http://a.example/b");
  hop[14] = "True";
  lines.insert(lines.end(), hop.begin(), hop.end());
  lines.push_back("http://c.example/");
  // Two complete rows of fifteen lines and one line of a third.
  ASSERT_EQ(lines.size(), 31u);
  readText(join(lines));
  EXPECT_EQ(m_read.RowCount(), 2);
  EXPECT_EQ(m_origins, (std::vector<int>{0}));
  EXPECT_TRUE(m_read[1].isRedirect);
  EXPECT_EQ(m_read.chainRows(1), (std::vector<int>{0, 1}));
}

TEST_F(ReportFileTest, EmptyReportReplacesEarlierRows) {
  // An old row under chain 3 gives the read something to remove, both from the rows and from the
  // chain lookup.
  addRow(m_read, makeRow("http://old.example/", 3, false));
  ResultRows none;
  WriteReport(none, path("empty.trelvo"));
  EXPECT_EQ(readWholeFile(path("empty.trelvo")), "");
  read(path("empty.trelvo"));
  EXPECT_EQ(m_read.RowCount(), 0);
  EXPECT_TRUE(m_origins.empty());
  EXPECT_EQ(m_read[0].url, "");
  // -1 is the answer for a chain that has no origin row.
  EXPECT_EQ(m_read.originRow(3), -1);
}

TEST_F(ReportFileTest, MissingFilesFailWithTheirName) {
  addRow(m_read, makeRow("http://old.example/", 3, false));
  try {
    read(path("missing.trelvo"));
    ADD_FAILURE() << "no error";
  } catch (const ReportReadError& error) {
    EXPECT_NE(std::string(error.what()).find("missing.trelvo"), std::string::npos) << error.what();
    EXPECT_FALSE(error.rowsReplaced);
  }
  EXPECT_EQ(m_read.RowCount(), 1) << "an unreadable file leaves the rows as they were";
  // The writer does not create folders that are missing.
  EXPECT_THROW(WriteReport(m_read, path("no/such/folder/a.trelvo")), Error);
}

TEST_F(ReportFileTest, ReadsMoreRowsThanOneBlock) {
  // Fills one block and part of a second, so reading has to grow the rows.
  const int count = ResultRows::kBlock + 1500;
  ResultRows rows;
  for (int i = 0; i < count; ++i) {
    // Chain ids start at 1, so row i belongs to chain i + 1 and the last row is the origin of
    // chain count.
    trow row = makeRow("http://a.example/" + std::to_string(i), i + 1, false);
    row.responseTime = i / 1000.0;
    addRow(rows, row);
  }
  WriteReport(rows, path("big.trelvo"));
  std::vector<int> progress;
  std::vector<double> shares;
  int origins = 0;
  ReadReport(m_read, path("big.trelvo"), [&](int) { ++origins; }, [&](int read, double share) {
    progress.push_back(read);
    shares.push_back(share);
  });
  ASSERT_EQ(m_read.RowCount(), count);
  EXPECT_EQ(origins, count);
  // length() counts the slots in whole blocks, not the rows in use, hence two full blocks.
  EXPECT_EQ(m_read.length(), 2 * ResultRows::kBlock);
  EXPECT_EQ(m_read[count - 1].url, "http://a.example/" + std::to_string(count - 1));
  EXPECT_EQ(m_read.originRow(count), count - 1);
  ASSERT_FALSE(progress.empty());
  // Progress comes every 5000 rows and the 1500 extra rows do not reach another call. This holds
  // only while kBlock is a multiple of 5000.
  EXPECT_EQ(progress.back(), ResultRows::kBlock);
  // The share of the bytes read grows with the rows (they are alike in size).
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  // The tolerance is there because URLs and times differ in length from row to row, so the share
  // of bytes only comes near the share of rows.
  EXPECT_NEAR(shares.back(), double(ResultRows::kBlock) / count, 0.02);
  // Megabytes written in pieces and read through one reused buffer come
  // out as the same bytes.
  const std::string bytes = readWholeFile(path("big.trelvo"));
  EXPECT_EQ(bytes, reportText(rows));
  EXPECT_EQ(reportText(m_read), bytes);
}

}  // namespace

namespace {

// Every field of two rows, for the row-at-a-time reader against ReadReport.
void expectSameRow(const trow& got, const trow& want) {
  // EXPECT rather than ASSERT, so one run lists every field that differs. A field added to trow
  // needs a line here and in the round trip test above, or its loss goes unnoticed.
  EXPECT_EQ(got.url, want.url);
  EXPECT_EQ(got.header, want.header);
  EXPECT_EQ(got.reason, want.reason);
  EXPECT_EQ(got.contentType, want.contentType);
  EXPECT_EQ(got.finalUrl, want.finalUrl);
  EXPECT_EQ(got.nextUrl, want.nextUrl);
  EXPECT_EQ(got.host, want.host);
  EXPECT_EQ(got.document, want.document);
  EXPECT_EQ(got.protocol, want.protocol);
  EXPECT_EQ(got.redirects, want.redirects);
  EXPECT_EQ(got.statusCode, want.statusCode);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.chainId, want.chainId);
  EXPECT_EQ(got.responseTime, want.responseTime);
  EXPECT_EQ(got.isRedirect, want.isRedirect);
}

}  // namespace

TEST_F(ReportFileTest, TheRowReaderReadsWhatReadReportReads) {
  // A byte order mark, a long row before short ones (the reader's row is
  // used again), a marker in capitals and a trailing incomplete row.
  std::vector<std::string> lines = rowLines("http://a.example/long/" + std::string(300, 'x'));
  // The bold tags look like the start of a marker but are none, and must stay in the header as
  // text.
  lines[1] = "HTTP/1.1 301 Moved<HEADERLINE>Location: /b<headerline>Server: <b>bold</b><headerline>";
  lines[5] = "http://a.example/b";
  lines[12] = "1 ";
  std::vector<std::string> hop = rowLines("http://a.example/b");
  hop[1] = "";
  hop[9] = "404";
  hop[14] = "True";
  lines.insert(lines.end(), hop.begin(), hop.end());
  std::vector<std::string> third = rowLines("http://c.example/");
  third[1] = "HTTP/1.1 200 <OK><headerline>X: 1<headerline>";
  lines.insert(lines.end(), third.begin(), third.end());
  lines.push_back("http://cut.example/");
  writeFileSafely(path("rows.trelvo"), "\xEF\xBB\xBF" + join(lines));
  read(path("rows.trelvo"));
  ASSERT_EQ(m_read.RowCount(), 3);

  ReportReader reader(path("rows.trelvo"));
  // One row object serves the whole loop. The hop's empty header follows a long one, so a field
  // that next() failed to reset would show up as the previous row's text.
  trow row;
  for (int k = 0; k < m_read.RowCount(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(reader.next(row));
    expectSameRow(row, m_read[k]);
  }
  EXPECT_FALSE(reader.next(row));
  EXPECT_EQ(reader.rowsRead(), 3);

  // Without whole headers only the status line is kept.
  ReportReader statusLines(path("rows.trelvo"), false);
  std::vector<std::string> headers;
  while (statusLines.next(row)) headers.push_back(row.header);
  // The status line ends at a marker, not at the first "<", so "<OK>" is kept. An empty header
  // gives an empty entry.
  EXPECT_EQ(headers, (std::vector<std::string>{"HTTP/1.1 301 Moved", "", "HTTP/1.1 200 <OK>"}));
}

TEST_F(ReportFileTest, TheRowReaderStopsAtABadLineAndAMissingFile) {
  std::vector<std::string> lines = rowLines("http://a.example/");
  std::vector<std::string> bad = rowLines("http://b.example/");
  bad[13] = "fast";
  lines.insert(lines.end(), bad.begin(), bad.end());
  writeFileSafely(path("bad.trelvo"), join(lines));
  ReportReader reader(path("bad.trelvo"));
  trow row;
  // The good row is handed over before the bad one is looked at; the error comes with the second
  // call.
  ASSERT_TRUE(reader.next(row));
  try {
    reader.next(row);
    ADD_FAILURE() << "no error";
  } catch (const ReportReadError& error) {
    EXPECT_EQ(std::string(error.what()), "Could not convert variant of type (String) into type (Double)");
    EXPECT_TRUE(error.rowsReplaced);
  }
  try {
    // A missing file already fails in the constructor, before any call of next().
    ReportReader missing(path("missing.trelvo"));
    ADD_FAILURE() << "no error";
  } catch (const ReportReadError& error) {
    EXPECT_NE(std::string(error.what()).find("missing.trelvo"), std::string::npos) << error.what();
    EXPECT_FALSE(error.rowsReplaced);
  }
}

// A report never holds a byte 0 (the writer blanks it), so one in a file
// means a damaged file or none of ours; so does text too short for a row.
// Reading says so, with the line, instead of taking what came before it
// for the whole report; what a report may be stays accepted.
TEST_F(ReportFileTest, AFileThatIsNoReportOrIsCutByAZeroByteIsRefused) {
  std::string threeRows;
  for (const char* url : {"http://a.example/", "http://b.example/", "http://c.example/"}) threeRows += join(rowLines(url));
  // Bytes of no report: seeded, so every run sees the same ones.
  std::mt19937 random(23);
  // 200 << 10 is 204800 bytes. The C++ standard fixes the sequence of mt19937, so a seed gives the
  // same bytes with every library.
  std::string noise(200 << 10, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string zeroInSecondRow = threeRows;
  zeroInSecondRow.insert(zeroInSecondRow.find("http://b.example/") + 7, 1, '\0');
  const struct {
    const char* name;
    std::string text;
    std::string message;  // empty: read without an error
    // Where rowsReplaced is false, the 1 counts the old row put in before the read, not a row of
    // the file.
    int rows;             // the rows in place afterwards
    bool rowsReplaced;
  } cases[] = {
      {"a zero byte in the second row", zeroInSecondRow,
       "line 16 holds a zero byte (at byte " + std::to_string(zeroInSecondRow.find('\0')) + " of the file)", 1, true},
      {"a zero byte in the first row", std::string("http://a.example/\r\nHTTP/1.1 200\0 OK\r\n", 36) + threeRows,
       "line 2 holds a zero byte", 1, false},
      {"random bytes", noise, "no report", 1, false},
      {"a list of URLs", "http://a.example/\r\nhttp://b.example/\r\n", "its 2 lines make no complete row", 1, false},
      {"an empty file", "", "", 0, true},
      {"a byte order mark alone", "\xEF\xBB\xBF", "", 0, true},
      {"a last row cut short", threeRows + "http://d.example/\r\n", "", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from a single old row, whatever the case before left in m_read.
    m_read.ClearRows();
    addRow(m_read, makeRow("http://old.example/", 1, false));
    writeFileSafely(path("hand.trelvo"), c.text);
    std::string message;
    // Starts as true because a read that raises no error has replaced the rows; only a caught
    // error can set it to false.
    bool rowsReplaced = true;
    try {
      read(path("hand.trelvo"));
    } catch (const ReportReadError& error) {
      message = error.what();
      rowsReplaced = error.rowsReplaced;
    }
    if (c.message.empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
      EXPECT_NE(message.find("hand.trelvo"), std::string::npos) << message;
    }
    EXPECT_EQ(rowsReplaced, c.rowsReplaced);
    EXPECT_EQ(m_read.RowCount(), c.rows);
    if (!c.rowsReplaced) {
      EXPECT_EQ(m_read[0].url, "http://old.example/") << "a file that is no report changes nothing";
    }

    // The row reader (merging, comparing) stops at the same place.
    std::string readerMessage;
    int rowsRead = 0;
    try {
      ReportReader reader(path("hand.trelvo"));
      trow row;
      while (reader.next(row)) ++rowsRead;
    } catch (const ReportReadError& error) {
      readerMessage = error.what();
    }
    EXPECT_EQ(readerMessage.empty(), c.message.empty()) << readerMessage;
    if (!c.message.empty()) {
      EXPECT_NE(readerMessage.find(c.message), std::string::npos) << readerMessage;
    }
    // The reader has no old rows, so a file refused as a whole gives 0. With the zero byte in the
    // second row it hands over one row and then throws, just as ReadReport keeps one.
    EXPECT_EQ(rowsRead, c.rowsReplaced ? c.rows : 0);
  }
}
