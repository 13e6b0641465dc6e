// Rows with TLS facts in every output: the report file (three lines after the
// rows that a reader knowing nothing of them drops as an incomplete row), the
// CSV's six added columns, the JSON Lines' "tls" field, the HTML report's
// section, and the Summary's certificates running out within 30 days.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "base/cell_text.h"
#include "base/safe_write.h"
#include "reports/csv_export.h"
#include "reports/html_report.h"
#include "reports/jsonl_writer.h"
#include "reports/report_file.h"
#include "reports/scan_summary.h"
#include "testing/separator_scope.h"

namespace {

constexpr std::int64_t kDay = 24 * 3600;
constexpr std::int64_t kAt = 1'800'000'000;  // 2027-01-15 08:00:00 UTC

RowTlsFacts facts(const std::string& issuer, std::int64_t daysLeft, bool stapled = false) {
  return {{"TLSv1.3", "TLS_AES_128_GCM_SHA256", issuer, kAt + daysLeft * kDay + 3600, stapled}, daysLeft};
}

// Three chains: an https origin, an http origin redirected to https on
// another host, and a failed https origin (no handshake, no facts).
class TlsOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_rows.setTlsFactsTaken(true);
    add("https://a.example/", "a.example", 1, false, facts("CN=R3,O=Let's Encrypt,C=US", 12, true));
    add("http://b.example/", "b.example", 2, false, std::nullopt, "1");
    add("https://www.b.example/", "www.b.example", 2, true, facts("CN=Other CA", -3));
    add("https://c.example/", "c.example", 3, false, std::nullopt);
    add("https://a.example/2", "a.example", 4, false, facts("CN=R3,O=Let's Encrypt,C=US", 12, true));
    m_lines = {{0, true, false}, {1, true, false}, {3, true, false}, {4, true, false}};
  }

  void add(const std::string& url, const std::string& host, int chainId, bool isRedirect,
           std::optional<RowTlsFacts> tls, const std::string& redirects = "0") {
    trow& row = m_rows.nextRow();
    row.url = url;
    row.host = host;
    row.header = "HTTP/1.1 200 OK\r\n";
    row.reason = "OK";
    row.statusCode = 200;
    row.finalUrl = "Original";
    row.redirects = redirects;
    row.chainId = chainId;
    row.isRedirect = isRedirect;
    row.protocol = url.substr(0, url.find(':'));
    if (tls) row.tls = m_rows.keepTlsFacts(*tls);
    m_rows.commitRow();
  }

  QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  QTemporaryDir m_dir;
  SeparatorScope m_point{'.'};
  ResultRows m_rows;
  std::vector<GridLine> m_lines;
};

// The rows' texts and facts, for comparing two sets of rows.
std::vector<std::string> described(const ResultRows& rows) {
  std::vector<std::string> texts;
  for (int k = 0; k < rows.RowCount(); ++k) {
    std::string text = rows[k].url + " " + std::to_string(rows[k].chainId);
    for (int column = TlsColumn::Protocol; column < TlsColumn::End; ++column)
      text += "|" + CellText(GridKind::Results, rows[k], column);
    texts.push_back(text);
  }
  return texts;
}

}  // namespace

TEST_F(TlsOutputs, TheReportFileKeepsTheFactsWhereAReaderWithoutThemSeesAnIncompleteRow) {
  const std::string withFacts = reportText(m_rows);
  // The same rows without the setting: the bytes a report always had.
  ResultRows plain;
  for (int k = 0; k < m_rows.RowCount(); ++k) {
    trow& row = plain.nextRow();
    row = m_rows[k];
    row.tls = nullptr;
    plain.commitRow();
  }
  const std::string withoutFacts = reportText(plain);
  ASSERT_TRUE(withFacts.starts_with(withoutFacts));
  const std::string trailer = withFacts.substr(withoutFacts.size());
  EXPECT_EQ(trailer,
            "<tlsfacts>\r\n"
            "TLSv1.3\tTLS_AES_128_GCM_SHA256\tCN=R3,O=Let's Encrypt,C=US\t1801040400\t1\t12\t"
            "TLSv1.3\tTLS_AES_128_GCM_SHA256\tCN=Other CA\t1799744400\t0\t-3\r\n"
            "0:0\t2:1\t4:0\r\n");

  writeFileSafely(path("facts.trelvo"), withFacts);
  // The row reader (merging, comparing) is the reading of a report that
  // knows nothing of the facts, as every earlier version read them: the same
  // rows, and the three lines dropped as a last row cut short.
  ReportReader reader(path("facts.trelvo"));
  ResultRows readPlain;
  for (trow row; reader.next(row);) {
    readPlain.nextRow() = row;
    readPlain.commitRow();
  }
  EXPECT_EQ(described(readPlain), described(plain));

  // Opening it brings the facts back, and saving it again gives the same bytes.
  ResultRows read;
  std::vector<int> origins;
  ReadReport(read, path("facts.trelvo"), [&](int row) { origins.push_back(row); });
  EXPECT_EQ(origins, (std::vector<int>{0, 1, 3, 4}));
  EXPECT_TRUE(read.tlsFactsTaken());
  EXPECT_EQ(described(read), described(m_rows));
  EXPECT_EQ(read[0].tls, read[4].tls);  // one copy of the same facts
  EXPECT_EQ(reportText(read), withFacts);

  // A report without them opens without the columns.
  writeFileSafely(path("plain.trelvo"), withoutFacts);
  ReadReport(read, path("plain.trelvo"), {});
  EXPECT_FALSE(read.tlsFactsTaken());
  EXPECT_EQ(gridColumnCount(read), kColumnCount);
}

TEST_F(TlsOutputs, DamagedFactLinesTakeWhatReadsAndNeverMoreThanTheRows) {
  const std::string rows = reportText(m_rows).substr(0, reportText(m_rows).find("<tlsfacts>"));
  struct Case {
    const char* name;
    std::string lines;
    std::vector<std::string> issuers;  // of rows 0..4
  };
  const std::vector<Case> cases = {
      {"pairs out of range", "TLSv1.3\tc\tCN=X\t5\t1\t2\r\n0:0\t9:0\t-1:0\t1:7\t2:x\tjunk\t3:0:0\r\n",
       {"CN=X", "", "", "", ""}},
      {"a fact with a bad number", "p\tc\tCN=X\tnope\t1\t2\tp\tc\tCN=Y\t5\t0\t1\r\n0:0\t1:1\r\n", {"", "CN=Y", "", "", ""}},
      {"a fact cut short", "p\tc\tCN=X\t5\r\n0:0\r\n", {"", "", "", "", ""}},
      {"empty lines", "\r\n\r\n", {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileSafely(path("damaged.trelvo"), rows + "<tlsfacts>\r\n" + c.lines);
    ResultRows read;
    ReadReport(read, path("damaged.trelvo"), {});
    ASSERT_EQ(read.RowCount(), 5);
    EXPECT_TRUE(read.tlsFactsTaken());
    for (int k = 0; k < 5; ++k) EXPECT_EQ(CellText(GridKind::Results, read[k], TlsColumn::Issuer), c.issuers[k]) << k;
  }
}

TEST_F(TlsOutputs, CsvJsonLinesAndHtmlCarryTheFactsOnlyWhenTheRowsWereRecordedWithThem) {
  const std::string csv = joinPieces(gridCsvPieces(m_lines, m_rows, CsvKind::Results, {}));
  const std::string header = csv.substr(0, csv.find("\r\n"));
  EXPECT_TRUE(header.ends_with(",\"Header\",\"TLS protocol\",\"Cipher\",\"Certificate issuer\","
                               "\"Certificate expires\",\"Days left\",\"OCSP stapled\""))
      << header;
  EXPECT_NE(csv.find(",\"TLSv1.3\",\"TLS_AES_128_GCM_SHA256\",\"CN=R3,O=Let's Encrypt,C=US\","
                     "\"2027-01-27 09:00:00\",\"12\",\"Yes\"\r\n"),
            std::string::npos);
  EXPECT_NE(csv.find(",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"), std::string::npos);  // http and failed rows: empty
  // The redirects export shows the hop's certificate, its days left a number
  // (no apostrophe before the minus).
  const std::string redirects = joinPieces(redirectsCsvPieces(m_lines, m_rows, {}));
  EXPECT_NE(redirects.find(",\"CN=Other CA\",\"2027-01-12 09:00:00\",\"-3\",\"No\"\r\n"), std::string::npos) << redirects;

  const JsonlWriter jsonl(m_rows, std::nullopt);
  std::string objects;
  for (int k = 0; k < m_rows.RowCount(); ++k) jsonl.appendRow(objects, k);
  EXPECT_NE(objects.find("\"tls\":{\"protocol\":\"TLSv1.3\",\"cipher\":\"TLS_AES_128_GCM_SHA256\","
                         "\"issuer\":\"CN=Other CA\",\"not_after\":\"2027-01-12 09:00:00\","
                         "\"not_after_unix\":1799744400,\"days_left\":-3,\"ocsp_stapled\":false},\"header\""),
            std::string::npos)
      << objects;
  EXPECT_NE(objects.find("\"tls\":null,\"header\""), std::string::npos);

  const std::string html = htmlReportText(m_lines, m_rows, {"settings", "2027-01-15 08:00"});
  EXPECT_NE(html.find("<h2>Certificates expiring within 30 days</h2>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>www.b.example</td><td>2027-01-12 09:00:00</td><td class=\"num\">-3</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td>a.example</td><td>TLSv1.3</td>"), std::string::npos);

  // Rows of a scan without the setting: none of it, byte for byte as before.
  m_rows.setTlsFactsTaken(false);
  const std::string plainCsv = joinPieces(gridCsvPieces(m_lines, m_rows, CsvKind::Results, {}));
  EXPECT_EQ(plainCsv.find("TLS"), std::string::npos);
  std::string plainObjects;
  for (int k = 0; k < m_rows.RowCount(); ++k) JsonlWriter(m_rows, std::nullopt).appendRow(plainObjects, k);
  EXPECT_EQ(plainObjects.find("\"tls\""), std::string::npos);
  EXPECT_EQ(htmlReportText(m_lines, m_rows, {"settings", "2027-01-15 08:00"}).find("id=\"tls\""), std::string::npos);
  EXPECT_EQ(reportText(m_rows).find("<tlsfacts>"), std::string::npos);
}

TEST_F(TlsOutputs, TheSummaryListsEachHostsCertificateRunningOutWithinTheDaysSoonestFirst) {
  const ScanSummary summary = summarize(m_lines, m_rows);
  EXPECT_TRUE(summary.tlsFacts);
  ASSERT_EQ(summary.expiringCertificates.size(), 2u);  // a.example once for its two rows
  EXPECT_EQ(summary.expiringCertificates[0].host, "www.b.example");  // a redirect's hop counts
  EXPECT_EQ(summary.expiringCertificates[0].daysLeft, -3);
  EXPECT_EQ(summary.expiringCertificates[1].host, "a.example");
  EXPECT_EQ(formatNotAfter(summary.expiringCertificates[1].notAfterUnix), "2027-01-27 09:00:00");

  EXPECT_EQ(expiringCertificates(m_lines, m_rows, 11).size(), 1u);
  EXPECT_EQ(expiringCertificates(m_lines, m_rows, -4).size(), 0u);
  // The filter narrows it: the hidden line's chain is left out.
  m_lines[1].visible = false;
  EXPECT_EQ(summarize(m_lines, m_rows).expiringCertificates.size(), 1u);
  EXPECT_EQ(expiringCertificates(m_lines, m_rows, 30, false).size(), 2u);

  m_rows.setTlsFactsTaken(false);
  EXPECT_FALSE(summarize(m_lines, m_rows).tlsFacts);
}
