// Rows with page signals in every output: the report file (two lines after
// the rows, after the TLS facts' when both were recorded), the CSV's four
// added columns, the JSON Lines' "redirect_type" and "page" fields, the HTML
// report's columns, and the Summary's counts of final pages that are noindex
// or canonical elsewhere and of chains sent on by a meta refresh.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "base/cell_text.h"
#include "base/safe_write.h"
#include "reports/csv_export.h"
#include "reports/html_report.h"
#include "reports/jsonl_writer.h"
#include "reports/page_checks.h"
#include "reports/report_merge.h"
#include "reports/report_file.h"
#include "reports/scan_summary.h"
#include "testing/separator_scope.h"

namespace {

TEST(PageChecks, CanonicalElsewhereComparesTheUrlAsTheClientWouldRequestIt) {
  struct Case {
    const char* page;
    const char* canonical;
    bool elsewhere;
  };
  const std::vector<Case> cases = {
      {"https://a.example/p", "https://a.example/p", false},
      {"https://a.example/p", "HTTPS://A.Example/p", false},         // scheme and host case
      {"https://a.example/p", "https://a.example./p", false},        // the host's trailing dot
      {"https://a.example", "https://a.example/", false},            // an empty path is "/"
      {"http://a.example/p", "http://a.example:80/p", false},        // the default port
      {"https://a.example/p", "https://a.example:443/p#top", false}, // and the fragment
      {"http://[::1]:8080/p", "http://[::1]:08080/p", false},        // the port as a number
      {"https://a.example/p", "https://anna@a.example/p", false},    // no user name
      {"https://a.example/p", "", false},                            // no canonical
      {"https://a.example/p", "  ", false},
      {"https://a.example/p", "https://a.example/p/", true},  // a trailing slash is another URL
      {"https://a.example/p", "https://a.example/P", true},   // the path keeps its case
      {"https://a.example/p", "http://a.example/p", true},
      {"https://a.example/p", "https://a.example:8443/p", true},
      {"https://a.example/p?x=1", "https://a.example/p", true},
      {"https://a.example/p", "https://www.a.example/p", true},
      {"https://a.example/p", "javascript:alert(1)", true},  // no URL a page can be at
      {"https://a.example/p", "https:///p", true},
      {"https://a.example/p", "https://a.example:x/p", true},
      {"https://a.example/p", "//a.example/p", true},  // resolved by the scan; unresolved it is no URL
  };
  for (const Case& c : cases)
    EXPECT_EQ(canonicalElsewhere(c.page, c.canonical), c.elsewhere) << c.page << " " << c.canonical;
}

TEST(PageChecks, NoindexIsADirectiveOfItsOwnInAnyCaseAlsoForOneAgent) {
  struct Case {
    const char* robots;
    bool noindex;
  };
  const std::vector<Case> cases = {
      {"noindex", true},           {"NoIndex, nofollow", true}, {"none", true},
      {"googlebot: noindex", true}, {"max-snippet:-1, noindex", true},
      {"index, follow", false},    {"nofollow", false},         {"noindexing", false},
      {"", false},                 {"unavailable_after: 2027-01-01", false},
  };
  for (const Case& c : cases) EXPECT_EQ(robotsNoindex(c.robots), c.noindex) << c.robots;
}

// Four chains read with page signals: a redirect by Location to a noindex
// page whose canonical is the old address; a meta refresh to a page that
// names itself (spelt differently) as canonical; a page whose canonical has
// an added slash and whose robots speak to one crawler; a page that said
// nothing.
class PageOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_rows.setPageSignalsTaken(true);
    add("http://a.example/old", 1, false, "1", RedirectType::Location, std::nullopt, 301);
    add("https://a.example/new", 1, true, "0", RedirectType::None,
        PageSignals{"http://a.example/old", "noindex, nofollow", "New page"});
    add("https://b.example/", 2, false, "1", RedirectType::MetaRefresh, PageSignals{"", "", "Moving, \"soon\""});
    add("https://b.example/there", 2, true, "0", RedirectType::None,
        PageSignals{"https://B.example:443/there#top", "index", "There"});
    add("https://c.example/x", 3, false, "0", RedirectType::None,
        PageSignals{"https://c.example/x/", "GoogleBot: NOINDEX", "=cmd|' /C calc'!A0"});
    add("https://d.example/", 4, false, "0", RedirectType::None, PageSignals{});
    m_lines = {{0, true, false}, {2, true, false}, {4, true, false}, {5, true, false}};
  }

  void add(const std::string& url, int chainId, bool isRedirect, const std::string& redirects, RedirectType type,
           std::optional<PageSignals> page, int status = 200) {
    trow& row = m_rows.nextRow();
    row.url = url;
    row.host = url.substr(url.find("//") + 2, url.find('/', url.find("//") + 2) - url.find("//") - 2);
    row.header = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    row.reason = "X";
    row.statusCode = status;
    row.finalUrl = "Original";
    row.redirects = redirects;
    row.chainId = chainId;
    row.isRedirect = isRedirect;
    row.protocol = url.substr(0, url.find(':'));
    row.redirectType = type;
    if (page) row.page = m_rows.keepPageSignals(*page);
    m_rows.commitRow();
  }

  QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  QTemporaryDir m_dir;
  SeparatorScope m_point{'.'};
  ResultRows m_rows;
  std::vector<GridLine> m_lines;
};

// The rows' texts, page signals and whether they have any, for comparing.
std::vector<std::string> described(const ResultRows& rows) {
  std::vector<std::string> texts;
  for (int k = 0; k < rows.RowCount(); ++k) {
    std::string text = rows[k].url + " " + std::to_string(rows[k].chainId) + (rows[k].page ? " page" : " none");
    for (int column = PageColumn::Canonical; column < PageColumn::End; ++column)
      text += "|" + CellText(GridKind::Results, rows[k], column);
    texts.push_back(text);
  }
  return texts;
}

// The same rows as a scan without page signals records them.
ResultRows withoutSignals(const ResultRows& rows) {
  ResultRows plain;
  for (int k = 0; k < rows.RowCount(); ++k) {
    trow& row = plain.nextRow();
    row = rows[k];
    row.page = nullptr;
    row.redirectType = RedirectType::None;
    row.tls = nullptr;
    plain.commitRow();
  }
  return plain;
}

}  // namespace

TEST_F(PageOutputs, TheReportFileKeepsTheSignalsWhereAReaderWithoutThemSeesAnIncompleteRow) {
  const std::string withSignals = reportText(m_rows);
  const ResultRows plain = withoutSignals(m_rows);
  const std::string withoutThem = reportText(plain);
  ASSERT_TRUE(withSignals.starts_with(withoutThem));
  EXPECT_EQ(withSignals.substr(withoutThem.size()),
            "<pagesignals>\r\n"
            "0\tLocation\t0\t\t\t\t"
            "1\t\t1\thttp://a.example/old\tnoindex, nofollow\tNew page\t"
            "2\tmeta refresh\t1\t\t\tMoving, \"soon\"\t"
            "3\t\t1\thttps://B.example:443/there#top\tindex\tThere\t"
            "4\t\t1\thttps://c.example/x/\tGoogleBot: NOINDEX\t=cmd|' /C calc'!A0\t"
            "5\t\t1\t\t\t\r\n");

  writeFileSafely(path("page.trelvo"), withSignals);
  // The row reader (merging, comparing) reads the rows as every earlier
  // version did, the two lines dropped as a last row cut short.
  ReportReader reader(path("page.trelvo"));
  ResultRows readPlain;
  for (trow row; reader.next(row);) {
    readPlain.nextRow() = row;
    readPlain.commitRow();
  }
  EXPECT_EQ(described(readPlain), described(plain));

  // Opening it brings the signals back (a page that said nothing is still a
  // page read), and saving it again gives the same bytes.
  ResultRows read;
  std::vector<int> origins;
  ReadReport(read, path("page.trelvo"), [&](int row) { origins.push_back(row); });
  EXPECT_EQ(origins, (std::vector<int>{0, 2, 4, 5}));
  EXPECT_TRUE(read.pageSignalsTaken());
  EXPECT_FALSE(read.tlsFactsTaken());
  EXPECT_EQ(described(read), described(m_rows));
  EXPECT_EQ(reportText(read), withSignals);

  // An older report opens without the columns.
  writeFileSafely(path("plain.trelvo"), withoutThem);
  ReadReport(read, path("plain.trelvo"), {});
  EXPECT_FALSE(read.pageSignalsTaken());
  EXPECT_EQ(gridColumnCount(read), kColumnCount);
}

TEST_F(PageOutputs, WithTlsFactsTooBothTrailersFollowTheRowsAndReadBack) {
  m_rows.setTlsFactsTaken(true);
  m_rows.at(1).tls = m_rows.keepTlsFacts({{"TLSv1.3", "TLS_AES_128_GCM_SHA256", "CN=X", 1'800'000'000, false}, 9});
  const std::string text = reportText(m_rows);
  const size_t tls = text.find("<tlsfacts>\r\n"), page = text.find("<pagesignals>\r\n");
  ASSERT_NE(tls, std::string::npos);
  ASSERT_NE(page, std::string::npos);
  EXPECT_LT(tls, page);
  EXPECT_EQ(text.substr(0, tls), reportText(withoutSignals(m_rows)));

  writeFileSafely(path("both.trelvo"), text);
  ResultRows read;
  ReadReport(read, path("both.trelvo"), {});
  ASSERT_EQ(read.RowCount(), 6);
  EXPECT_TRUE(read.tlsFactsTaken());
  EXPECT_TRUE(read.pageSignalsTaken());
  EXPECT_EQ(CellText(GridKind::Results, read[1], TlsColumn::Issuer), "CN=X");
  EXPECT_EQ(described(read), described(m_rows));
  EXPECT_EQ(reportText(read), text);
  EXPECT_EQ(gridColumnCount(read), kColumnCount + kTlsColumnCount + kPageColumnCount);

  // Lines after the rows that are neither are an incomplete row, as ever:
  // no signals taken from them.
  const std::string rows = text.substr(0, tls);
  for (const std::string& tail : {std::string("<pagesignals>\r\n0\tLocation\t0\t\t\t\r\nmore\r\n"),
                                  std::string("<pagesignals>\r\n"), std::string("junk\r\n<pagesignals>\r\n\r\n")}) {
    writeFileSafely(path("odd.trelvo"), rows + tail);
    ReadReport(read, path("odd.trelvo"), {});
    EXPECT_EQ(read.RowCount(), 6);
    EXPECT_FALSE(read.pageSignalsTaken()) << tail;
    EXPECT_EQ(read[0].redirectType, RedirectType::None);
  }
  // Damaged entries: what reads is taken, nothing beyond the rows.
  writeFileSafely(path("damaged.trelvo"),
                  rows + "<pagesignals>\r\n9\tLocation\t1\ta\tb\tc\t-1\t\t1\ta\tb\tc\tx\t\t1\ta\tb\tc\t"
                         "2\tsomething\t1\tcanon\trobots\ttitle\t3\t\t1\tcut\r\n");
  ReadReport(read, path("damaged.trelvo"), {});
  ASSERT_EQ(read.RowCount(), 6);
  EXPECT_TRUE(read.pageSignalsTaken());
  EXPECT_EQ(read[2].redirectType, RedirectType::None);  // an unknown type reads as none
  ASSERT_NE(read[2].page, nullptr);
  EXPECT_EQ(read[2].page->canonical, "canon");
  for (const int k : {0, 1, 3, 4, 5}) EXPECT_EQ(read[k].page, nullptr) << k;
}

TEST_F(PageOutputs, CsvJsonLinesAndHtmlCarryTheSignalsOnlyWhenTheRowsWereRecordedWithThem) {
  const std::string csv = joinPieces(gridCsvPieces(m_lines, m_rows, CsvKind::Results, {}));
  const std::string header = csv.substr(0, csv.find("\r\n"));
  EXPECT_TRUE(header.ends_with(",\"Header\",\"Canonical\",\"Robots\",\"Title\",\"Redirect type\"")) << header;
  // A title that a spreadsheet would run as a formula is guarded.
  EXPECT_NE(csv.find(",\"https://c.example/x/\",\"GoogleBot: NOINDEX\",\"'=cmd|' /C calc'!A0\",\"\"\r\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find(",\"\",\"\",\"Moving, \"\"soon\"\"\",\"meta refresh\"\r\n"), std::string::npos) << csv;
  // The redirects export shows each hop's own.
  const std::string redirects = joinPieces(redirectsCsvPieces(m_lines, m_rows, {}));
  EXPECT_NE(redirects.find(",\"http://a.example/old\",\"noindex, nofollow\",\"New page\",\"\"\r\n"),
            std::string::npos)
      << redirects;
  // With the TLS facts as well, the page columns come after them.
  m_rows.setTlsFactsTaken(true);
  const std::string both = joinPieces(gridCsvPieces(m_lines, m_rows, CsvKind::Results, {}));
  EXPECT_TRUE(both.substr(0, both.find("\r\n"))
                  .ends_with(",\"OCSP stapled\",\"Canonical\",\"Robots\",\"Title\",\"Redirect type\""));
  m_rows.setTlsFactsTaken(false);

  const JsonlWriter jsonl(m_rows, std::nullopt);
  std::string objects;
  for (int k = 0; k < m_rows.RowCount(); ++k) jsonl.appendRow(objects, k);
  EXPECT_NE(objects.find("\"redirect_type\":\"Location\",\"page\":null,\"header\""), std::string::npos) << objects;
  EXPECT_NE(objects.find("\"redirect_type\":null,\"page\":{\"canonical\":\"http://a.example/old\","
                         "\"robots\":\"noindex, nofollow\",\"title\":\"New page\"},\"header\""),
            std::string::npos);
  EXPECT_NE(objects.find("\"redirect_type\":\"meta refresh\",\"page\":{\"canonical\":\"\",\"robots\":\"\","
                         "\"title\":\"Moving, \\\"soon\\\"\"}"),
            std::string::npos);

  const std::string html = htmlReportText(m_lines, m_rows, {"settings", "2027-01-15 08:00"});
  EXPECT_NE(html.find("<th>Canonical</th><th>Robots</th><th>Title</th><th>Redirect type</th></tr>"),
            std::string::npos);
  EXPECT_NE(html.find(",\"https://c.example/x/\",\"GoogleBot: NOINDEX\",\"=cmd|' /C calc'!A0\",\"\"]"),
            std::string::npos);
  EXPECT_NE(html.find("\"page\":true}</script>"), std::string::npos);
  EXPECT_NE(html.find("Page signals (origin URLs)"), std::string::npos);

  // Rows of a scan without the setting: none of it, byte for byte as before.
  const ResultRows plain = withoutSignals(m_rows);
  const std::string plainCsv = joinPieces(gridCsvPieces(m_lines, plain, CsvKind::Results, {}));
  EXPECT_EQ(plainCsv.find("Canonical"), std::string::npos);
  m_rows.setPageSignalsTaken(false);
  EXPECT_EQ(joinPieces(gridCsvPieces(m_lines, m_rows, CsvKind::Results, {})), plainCsv);
  std::string plainObjects, objectsUntaken;
  for (int k = 0; k < m_rows.RowCount(); ++k) {
    JsonlWriter(plain, std::nullopt).appendRow(plainObjects, k);
    JsonlWriter(m_rows, std::nullopt).appendRow(objectsUntaken, k);
  }
  EXPECT_EQ(plainObjects.find("\"page\""), std::string::npos);
  EXPECT_EQ(objectsUntaken, plainObjects);
  EXPECT_EQ(htmlReportText(m_lines, m_rows, {"settings", "2027-01-15 08:00"}),
            htmlReportText(m_lines, plain, {"settings", "2027-01-15 08:00"}));
  EXPECT_EQ(reportText(m_rows), reportText(plain));
}

TEST_F(PageOutputs, TheSummaryCountsFinalPagesAndChainsWithAMetaRefresh) {
  const ScanSummary summary = summarize(m_lines, m_rows);
  EXPECT_TRUE(summary.pageSignals);
  // a (its final page) and c; not b, whose first page said nothing.
  EXPECT_EQ(summary.page.noindex, 2);
  // a (to the old address) and c (a slash added); b names its own URL.
  EXPECT_EQ(summary.page.canonicalElsewhere, 2);
  EXPECT_EQ(summary.page.metaRefresh, 1);

  // The filter narrows it.
  m_lines[0].visible = false;
  const PageTally narrowed = summarize(m_lines, m_rows).page;
  EXPECT_EQ(narrowed.noindex, 1);
  EXPECT_EQ(narrowed.canonicalElsewhere, 1);
  EXPECT_EQ(tallyPageSignals(m_lines, m_rows, false).noindex, 2);

  // An origin that is itself noindex but redirects is judged by where it ends.
  m_rows.at(0).page = m_rows.keepPageSignals({"", "noindex", ""});
  m_rows.at(1).page = m_rows.keepPageSignals({"https://a.example/new", "index", ""});
  m_lines[0].visible = true;
  EXPECT_EQ(summarize(m_lines, m_rows).page.noindex, 1);
  EXPECT_EQ(summarize(m_lines, m_rows).page.canonicalElsewhere, 1);

  m_rows.setPageSignalsTaken(false);
  EXPECT_FALSE(summarize(m_lines, m_rows).pageSignals);
  EXPECT_EQ(summarize(m_lines, m_rows).page.noindex, 0);
}

TEST_F(PageOutputs, MergingKeepsEachInputsSignalsWithItsRows) {
  // Three inputs: one without signals between two with them.
  WriteReport(m_rows, path("a.trelvo"));
  const ResultRows plain = withoutSignals(m_rows);
  WriteReport(plain, path("b.trelvo"));
  ResultRows c;
  c.setPageSignalsTaken(true);
  trow& row = c.nextRow();
  row = m_rows[2];
  row.chainId = 1;
  row.page = c.keepPageSignals({"https://c.example/", "noindex", "Third"});
  c.commitRow();
  WriteReport(c, path("c.trelvo"));

  StagedFiles files;
  mergeReports({path("a.trelvo"), path("b.trelvo"), path("c.trelvo")}, files, path("all.trelvo"));
  files.commit();
  ResultRows merged;
  ReadReport(merged, path("all.trelvo"), {});
  ASSERT_EQ(merged.RowCount(), 13);
  EXPECT_TRUE(merged.pageSignalsTaken());
  const std::vector<std::string> first = described(m_rows);
  const std::vector<std::string> all = described(merged);
  // The rows' signals as they were; the middle input's rows have none.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(all[size_t(k)].substr(all[size_t(k)].find(' ')), first[size_t(k)].substr(first[size_t(k)].find(' '))) << k;
  for (int k = 6; k < 12; ++k) EXPECT_EQ(merged[k].page, nullptr) << k;
  ASSERT_NE(merged[12].page, nullptr);
  EXPECT_EQ(merged[12].page->title, "Third");
  EXPECT_EQ(merged[12].redirectType, RedirectType::MetaRefresh);

  // Inputs without any: the output is the plain merge, as before.
  mergeReports({path("b.trelvo"), path("b.trelvo")}, files, path("plain.trelvo"));
  files.commit();
  EXPECT_EQ(readWholeFile(path("plain.trelvo")).find("<pagesignals>"), std::string::npos);
}
