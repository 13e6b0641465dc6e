/*
 * Compares the bytes the CSV exports produce with text spelled out in full, so a change in
 * quoting, column order or line ends shows up. Rows are built with add(), and the indexes it
 * returns go into GridLine lists, which decide the order and visibility of the output. write()
 * passes such a list through WriteGridCsv and collects the progress captions on the way. Chain
 * selection is also checked by itself through redirectChainRows, without a file.
 */
#include "reports/csv_export.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/locale_format.h"
#include "base/safe_write.h"
#include "reports/report_file.h"
#include "testing/separator_scope.h"

namespace {

// The twelfth caption is blank because appendCsvLine empties the chain id column for the captions
// as well as for the data.
const std::string kResultsHeader =
    "\"URL\",\"Response\",\"Type\",\"Status Code\",\"Reason\",\"Size\",\"Final URL\",\"Redirects\","
    "\"Host\",\"Document\",\"Protocol\",\"\",\"Header\"\r\n";
// Differs from the results captions in three places: "Next URL" stands seventh, the redirect
// count's caption is blank and "Chain ID" is filled in.
const std::string kRedirectsHeader =
    "\"URL\",\"Response\",\"Type\",\"Status Code\",\"Reason\",\"Size\",\"Next URL\",\"\","
    "\"Host\",\"Document\",\"Protocol\",\"Chain ID\",\"Header\"\r\n";

// Each test gets a fresh fixture, so row indexes start again and out.csv lands in a new temporary
// directory. m_point sets the decimal separator to a point, which the expected "0.25" texts depend
// on.
class CsvExportTest : public ::testing::Test {
 protected:
  // Appends a row and returns its index.
  int add(const std::string& url, int chainId, const std::string& redirects, bool isRedirect,
          const std::string& nextUrl = {}) {
    trow& row = m_rows.nextRow();
    row.url = url;
    // Holds no comma, so the export keeps its CR LF pairs; a test that puts a comma in the header
    // must expect bare LF instead.
    row.header = "HTTP/1.1 200 OK\r\nServer: t\r\n";
    row.reason = "OK";
    row.contentType = "text/html";
    row.finalUrl = "Original";
    row.nextUrl = nextUrl;
    row.host = "a.example";
    row.document = "/";
    row.protocol = "http";
    row.redirects = redirects;
    row.statusCode = 200;
    row.size = 512;
    row.chainId = chainId;
    row.responseTime = 0.25;
    row.isRedirect = isRedirect;
    // Must come before RowCount() is read, since the index returned is that of the last committed
    // row.
    m_rows.commitRow();
    return m_rows.RowCount() - 1;
  }

  // Writes lines as kind and returns the file's bytes.
  std::string write(const std::vector<GridLine>& lines, CsvKind kind) {
    // Lets a test call write() twice and see only the captions of the latest call.
    m_captions.clear();
    WriteGridCsv(lines, m_rows, kind, file(), [this](const std::string& caption) { m_captions.push_back(caption); });
    return readWholeFile(file());
  }

  QString file() const { return m_dir.filePath(QStringLiteral("out.csv")); }

  QTemporaryDir m_dir;
  SeparatorScope m_point{'.'};
  ResultRows m_rows;
  std::vector<std::string> m_captions;
};

// Without lines the first piece holds just the captions and is also the last, so "Writing to
// file..." is the sole progress text. It is checked before the second write() clears it.
TEST_F(CsvExportTest, NoLinesGiveTheHeaderLineOnly) {
  EXPECT_EQ(write({}, CsvKind::Results), kResultsHeader);
  EXPECT_EQ(m_captions, (std::vector<std::string>{"Writing to file..."}));
  EXPECT_EQ(write({}, CsvKind::Redirects), kRedirectsHeader);
}

TEST_F(CsvExportTest, ResultsExportQuotesEveryFieldAndSkipsHiddenLines) {
  const int quoted = add("http://a.example/say\"hi\"", 1, "0", false);
  m_rows.at(quoted).document = "/say\"hi\"";
  const int hidden = add("http://hidden.example/", 2, "0", false);
  // The blank after the digit is part of the text and must reach the file as "2 ".
  const int comma = add("http://b.example/", 3, "2 ", false);
  // The comma after "Mon" switches this field to bare LF, while the other visible row's header
  // keeps CR LF.
  m_rows.at(comma).header = "HTTP/1.1 200 OK\r\nDate: Mon, 01 Jan 2024\r\n";
  m_rows.at(comma).finalUrl = "http://b.example/end";
  m_rows.at(comma).size = -1;
  m_rows.at(comma).responseTime = 12;

  // The lines run against the order of the rows, which shows that the export follows the line list
  // and not the row index.
  const std::string bytes = write({{comma, true}, {hidden, false}, {quoted, true}}, CsvKind::Results);
  EXPECT_EQ(bytes, kResultsHeader +
                       "\"http://b.example/\",\"12.00\",\"text/html\",\"200\",\"OK\",\"-1\",\"http://b.example/end\","
                       "\"2 \",\"a.example\",\"/\",\"http\",\"\",\"HTTP/1.1 200 OK\nDate: Mon, 01 Jan 2024\n\"\r\n"
                       "\"http://a.example/say\"\"hi\"\"\",\"0.25\",\"text/html\",\"200\",\"OK\",\"512\",\"Original\","
                       "\"0\",\"a.example\",\"/say\"\"hi\"\"\",\"http\",\"\",\"HTTP/1.1 200 OK\r\nServer: t\r\n\"\r\n");
  // Progress is reported for hidden lines too, without raising the count: the hidden second line
  // repeats "Writing rows 1".
  EXPECT_EQ(m_captions,
            (std::vector<std::string>{"Writing rows 1", "Writing rows 1", "Writing rows 2", "Writing to file..."}));
}

TEST_F(CsvExportTest, AddedColumnsFollowTheGridsWithTheirTextsGuarded) {
  const int row = add("http://a.example/", 1, "0", false);
  m_rows.at(row).header.clear();
  // The first text begins with "=" and so comes out as '=cmd|x with the apostrophe, while "False"
  // is written unchanged.
  const std::vector<CsvColumn> added{{"Expected URL", [](int) { return std::string("=cmd|x"); }},
                                     {"Expected Reached", [](int) { return std::string("False"); }}};
  // Dropping the last two characters takes the CR LF off the header, so that the added captions
  // can continue the same line.
  EXPECT_EQ(joinPieces(gridCsvPieces({{row, true}}, m_rows, CsvKind::Results, {}, added)),
            kResultsHeader.substr(0, kResultsHeader.size() - 2) + ",\"Expected URL\",\"Expected Reached\"\r\n" +
                "\"http://a.example/\",\"0.25\",\"text/html\",\"200\",\"OK\",\"512\",\"Original\",\"0\","
                "\"a.example\",\"/\",\"http\",\"\",\"\",\"'=cmd|x\",\"False\"\r\n");
}

TEST_F(CsvExportTest, CommaLocaleResponseStaysInsideItsQuotes) {
  // Overrides the fixture's point until the test ends, so 0.25 is written as "0,25"; the quotes
  // keep that comma from splitting the field.
  SeparatorScope comma(',');
  const int row = add("http://a.example/", 1, "0", false);
  m_rows.at(row).header.clear();
  EXPECT_EQ(write({{row, true}}, CsvKind::Results),
            kResultsHeader +
                "\"http://a.example/\",\"0,25\",\"text/html\",\"200\",\"OK\",\"512\",\"Original\",\"0\","
                "\"a.example\",\"/\",\"http\",\"\",\"\"\r\n");
}

TEST_F(CsvExportTest, RedirectsExportWritesTheChainsOfVisibleRedirectedLines) {
  // Rows of different chains interleave as a scan records them.
  const int a = add("http://a.example/", 1, "2 ", false, "http://a.example/1");
  const int c = add("http://c.example/", 3, "1 ", false, "http://c.example/1");
  const int a1 = add("http://a.example/1", 1, "0", true, "http://a.example/2");
  const int b = add("http://b.example/", 2, "0", false);
  const int c1 = add("http://c.example/1", 3, "0", true);
  const int a2 = add("http://a.example/2", 1, "0", true);
  // Hidden in the list below, so neither this row nor its hop may be exported although its
  // redirects text is not zero.
  const int d = add("http://d.example/", 4, "3  Loop", false, "http://d.example/1");
  add("http://d.example/1", 4, "0", true);
  const std::vector<GridLine> results = {{c, true}, {b, true}, {a, true}, {d, false}};

  // c comes first because its line does, and each chain is completed before the next begins: rows
  // 1 and 4, then 0, 2 and 5. b drops out with its count of 0.
  EXPECT_EQ(redirectChainRows(results, m_rows), (std::vector<int>{c, c1, a, a1, a2}));

  ExportRedirects(results, m_rows, file(), {});
  const std::string bytes = readWholeFile(file());
  EXPECT_EQ(bytes.substr(0, kRedirectsHeader.size()), kRedirectsHeader);
  const std::string firstRow =
      "\"http://c.example/\",\"0.25\",\"text/html\",\"200\",\"OK\",\"512\",\"http://c.example/1\",\"\","
      "\"a.example\",\"/\",\"http\",\"3\",\"HTTP/1.1 200 OK\r\nServer: t\r\n\"\r\n";
  EXPECT_EQ(bytes.substr(kRedirectsHeader.size(), firstRow.size()), firstRow);
  // Each line ends with the header's closing quote and CR LF.
  size_t lines = 0;
  // The CR LF pairs inside a header follow plain text and not a quote, so this pattern matches
  // just the ends of CSV lines.
  for (size_t at = bytes.find("\"\r\n"); at != std::string::npos; at = bytes.find("\"\r\n", at + 1)) ++lines;
  // One caption line, two rows for c's chain and three for a's.
  EXPECT_EQ(lines, 1u + 5u);
  EXPECT_NE(bytes.find("\"http://a.example/2\",\"0.25\",\"text/html\",\"200\",\"OK\",\"512\",\"\",\"\""),
            std::string::npos)
      << "the last step of a chain has no next URL";
  EXPECT_EQ(bytes.find("d.example"), std::string::npos);
}

TEST_F(CsvExportTest, AChainSharedByManyOriginLinesIsWrittenOnce) {
  // A forged report: every origin row claims one chain id.
  std::vector<GridLine> results;
  for (int k = 0; k < 300; ++k) results.push_back({add("http://a.example/" + std::to_string(k), 7, "1 ", false), true});
  const int hop = add("http://hop.example/", 7, "0", true);
  const std::vector<int> exported = redirectChainRows(results, m_rows);
  // 300 origins and one hop, taken once; without the check for chain ids already written, each of
  // the 300 lines would add all 301 rows, 90300 in total.
  ASSERT_EQ(exported.size(), 301u);
  EXPECT_EQ(exported.front(), results.front().row);
  EXPECT_EQ(exported.back(), hop);
}

TEST_F(CsvExportTest, RedirectsTextWithoutDigitsFailsOnlyWhenVisible) {
  const int bad = add("http://a.example/", 1, "", false);
  const int good = add("http://b.example/", 2, "1 ", false);
  const int hop = add("http://b.example/1", 2, "0", true);
  // Visibility is tested before the redirects text is read, so the hidden row's empty text never
  // raises the error.
  EXPECT_EQ(redirectChainRows({{bad, false}, {good, true}}, m_rows), (std::vector<int>{good, hop}));
  try {
    // The good line comes first, yet its rows are not returned: one bad visible line makes the
    // whole call throw.
    redirectChainRows({{good, true}, {bad, true}}, m_rows);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "'' is not a valid integer value");
  }
}

TEST_F(CsvExportTest, TextsThatLookLikeFormulasAreWrittenAsText) {
  // What servers sent and lists held, each beginning as a spreadsheet
  // formula may; the numbers (a size of -1 among them) stay as they are.
  const int origin = add("http://a.example/", 1, "1 ", false, "@SUM(1+1)");
  // This reference is used up before the hop is added; the hop is then reached through its index
  // with at().
  trow& row = m_rows.at(origin);
  // Combines three rules: the leading "=" gets an apostrophe, the inner quotes are doubled, and
  // the comma changes nothing because the text has no CR LF.
  row.reason = "=HYPERLINK(\"http://evil.example/\",\"click\")";
  row.contentType = "+text/html";
  row.header = "-HTTP/1.1 200 OK\r\n";
  row.host = "\thost";
  // A CR without an LF after it is kept as it is, behind the apostrophe.
  row.document = "\r/doc";
  row.finalUrl = "=cmd|' /C calc'!A0";
  row.size = -1;
  const int hop = add("-http://a.example/1", 1, "0", true);
  m_rows.at(hop).protocol = "=1";

  // The "@SUM" text is missing here because the results show the final URL; it appears in the
  // redirects export below, where the next URL takes that column.
  EXPECT_EQ(write({{origin, true}}, CsvKind::Results),
            kResultsHeader +
                "\"http://a.example/\",\"0.25\",\"'+text/html\",\"200\","
                "\"'=HYPERLINK(\"\"http://evil.example/\"\",\"\"click\"\")\",\"-1\",\"'=cmd|' /C calc'!A0\",\"1 \","
                "\"'\thost\",\"'\r/doc\",\"http\",\"\",\"'-HTTP/1.1 200 OK\r\n\"\r\n");

  ExportRedirects({{origin, true}}, m_rows, file(), {});
  EXPECT_EQ(readWholeFile(file()),
            kRedirectsHeader +
                "\"http://a.example/\",\"0.25\",\"'+text/html\",\"200\","
                "\"'=HYPERLINK(\"\"http://evil.example/\"\",\"\"click\"\")\",\"-1\",\"'@SUM(1+1)\",\"\","
                "\"'\thost\",\"'\r/doc\",\"http\",\"1\",\"'-HTTP/1.1 200 OK\r\n\"\r\n"
                "\"'-http://a.example/1\",\"0.25\",\"text/html\",\"200\",\"OK\",\"512\",\"\",\"\","
                "\"a.example\",\"/\",\"'=1\",\"1\",\"HTTP/1.1 200 OK\r\nServer: t\r\n\"\r\n");

  // The report keeps every byte.
  EXPECT_NE(reportText(m_rows).find("\r\n=HYPERLINK(\"http://evil.example/\",\"click\")\r\n+text/html\r\n"),
            std::string::npos);
}

TEST_F(CsvExportTest, ALargeExportComesOutWholeAcrossItsPieces) {
  // Several megabytes, so the file is written in many pieces: every line
  // must arrive once, in order, whatever piece it falls in.
  std::vector<GridLine> lines;
  std::string expected = kResultsHeader;
  for (int k = 0; k < 6000; ++k) {
    const std::string url = "http://a.example/" + std::to_string(k);
    const int row = add(url, k + 1, "0", false);
    // Having no comma, the header is exported byte for byte, so the expected text can reuse it.
    // The padding letter changes from row to row, which helps tell misplaced lines apart.
    m_rows.at(row).header = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1000, char('a' + k % 26)) + "\r\n";
    // Hides every seventh line, starting with the fourth, so that skipped lines also fall across
    // the piece boundaries.
    lines.push_back({row, k % 7 != 3});
    if (k % 7 == 3) continue;
    expected += "\"" + url + "\",\"0.25\",\"text/html\",\"200\",\"OK\",\"512\",\"Original\",\"0\",\"a.example\",\"/\","
                "\"http\",\"\",\"" + m_rows[row].header + "\"\r\n";
  }
  const std::string bytes = write(lines, CsvKind::Results);
  // Guards the test itself: with less output than this, the piece boundaries would hardly be
  // exercised.
  ASSERT_GT(bytes.size(), 3u * kFilePieceBytes);
  // Compares inside EXPECT_TRUE so that a mismatch prints two sizes instead of megabytes of text.
  EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, not " << expected.size();
  ASSERT_EQ(m_captions.size(), lines.size() + 1);
  // 6000 / 7 is 857 hidden lines, which leaves 5143 as the last row count reported.
  EXPECT_EQ(m_captions[lines.size() - 1], "Writing rows " + std::to_string(6000 - 6000 / 7));
  EXPECT_EQ(m_captions.back(), "Writing to file...");
}

TEST_F(CsvExportTest, UnwritableFileFailsWithItsName) {
  try {
    // The directory no/such does not exist under the temporary one, so the file cannot be created.
    WriteGridCsv({}, m_rows, CsvKind::Results, m_dir.filePath(QStringLiteral("no/such/out.csv")), {});
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("out.csv"), std::string::npos) << error.what();
  }
}

}  // namespace
