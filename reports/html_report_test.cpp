#include "reports/html_report.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>

#include "base/errors.h"

namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Whether bytes are valid UTF-8: decoding and encoding again gives them back
// (an invalid byte would come back as U+FFFD).
bool validUtf8(const std::string& bytes) { return fromUtf8(bytes).toStdString() == bytes; }

size_t occurrences(const std::string& text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The page's JSON block, parsed.
QJsonObject pageData(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const size_t begin = page.find(open);
  if (begin == std::string::npos) return {};
  const size_t end = page.find("</script>", begin);
  QJsonParseError error;
  const auto document = QJsonDocument::fromJson(
      QByteArray::fromStdString(page.substr(begin + open.size(), end - begin - open.size())), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  return document.object();
}

struct Fixture {
  ResultRows rows;
  std::vector<GridLine> lines;

  // Adds a row; an origin row gets a grid line (visible or hidden).
  trow& add(const std::string& url, int chainId, const std::string& redirects, bool origin, bool visible = true) {
    trow& row = rows.nextRow();
    row.url = url;
    row.statusCode = 200;
    row.reason = "OK";
    row.header = "HTTP/1.1 200 OK\r\n";
    row.host = "127.0.0.1";
    row.redirects = redirects;
    row.chainId = chainId;
    row.isRedirect = !origin;
    row.responseTime = 0.5;
    row.size = -1;
    if (origin) lines.push_back({rows.RowCount(), visible, false});
    rows.commitRow();
    return row;
  }
};

}  // namespace

TEST(HtmlReportText, JsonTextStaysInsideItsBlockAndIsValidUtf8) {
  struct Case {
    const char* name;
    std::string text;
    QString expected;
  };
  const QString replacement(QChar(0xFFFD));
  const std::vector<Case> cases = {
      {"closing tag", "</script><script>alert(1)</script><!--", "</script><script>alert(1)</script><!--"},
      {"quotes, backslash and controls", std::string("a\"b\\c\r\n\t\x01\x7f", 11) + std::string(1, '\0') + "&>",
       QString::fromLatin1("a\"b\\c\r\n\t\x01\x7f", 11) + QChar(0) + "&>"},
      {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"line separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", QString::fromUtf8("a\xE2\x80\xA8" "b\xE2\x80\xA9")},
      {"stray bytes", "a\xFF" "b\x80", "a" + replacement + "b" + replacement},
      {"overlong slash", "\xC0\xAF", replacement + replacement},
      {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
      {"above U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
      {"cut at the end", "x\xE2\x82", "x" + replacement + replacement},
  };
  for (const Case& c : cases) {
    std::string json = "[\"";
    appendJsonText(json, c.text);
    json += "\"]";
    EXPECT_EQ(json.find_first_of("<>"), std::string::npos) << c.name << ": " << json;
    EXPECT_EQ(json.find("\xE2\x80\xA8"), std::string::npos) << c.name;
    EXPECT_TRUE(validUtf8(json)) << c.name;
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << c.name << ": " << json;
    EXPECT_EQ(document.array().at(0).toString(), c.expected) << c.name;
  }

  std::string html;
  appendHtmlText(html, "<b onclick='x'>\"&\xFF\x01");
  EXPECT_EQ(html, "&lt;b onclick=&#39;x&#39;&gt;&quot;&amp;\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(HtmlReport, PageHoldsTheVisibleLinesTheirChainsAndNoMarkupFromTheTexts) {
  Fixture f;
  trow& hostile = f.add("http://127.0.0.1/</script><script>alert(1)</script>", 1, "0", true);
  hostile.header = "HTTP/1.1 200 OK\r\nX-Evil: <script>alert(2)</script><img src=x onerror=alert(3)>\r\n";
  hostile.statusCode = 404;
  hostile.reason = "OK \xFF\xFE";
  hostile.host = "<svg onload=alert(4)>";
  hostile.contentType = "text/html";
  hostile.size = 512;
  f.add("http://127.0.0.1/hidden", 2, "0", true, false);
  trow& moved = f.add("http://127.0.0.1/r", 3, "2 ", true);
  moved.statusCode = 301;
  moved.finalUrl = "http://127.0.0.1/r2";
  moved.nextUrl = "http://127.0.0.1/r1";
  f.add("http://127.0.0.1/r1", 3, "0", false).nextUrl = "http://127.0.0.1/r2";
  f.add("http://127.0.0.1/r2", 3, "0", false).header = "HTTP/1.1 200 OK\r\nX-Last: yes\r\n";
  // A report may have a second line on the same chain: the chain is listed once.
  f.add("http://127.0.0.1/again", 3, "3  Loop", true);
  // Redirects text without digits (an edited report) counts none.
  f.add("http://127.0.0.1/odd", 4, "", true);

  const std::string page = htmlReportText(f.lines, f.rows, {"Using 5 streams; Agent: <b>x</b>", "2026-12-16 10:00"});

  EXPECT_TRUE(validUtf8(page));
  // Only the page's own two script blocks; no text added a tag.
  EXPECT_EQ(occurrences(page, "<script"), 2u);
  EXPECT_EQ(occurrences(page, "</script"), 2u);
  EXPECT_EQ(occurrences(page, "<svg "), 5u);  // the five charts
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("Using 5 streams; Agent: &lt;b&gt;x&lt;/b&gt;"), std::string::npos);
  // The host in the slowest and the failing hosts charts.
  EXPECT_EQ(occurrences(page, "&lt;svg onload=alert(4)&gt;"), 4u);
  EXPECT_NE(page.find("Saved 2026-12-16 10:00"), std::string::npos);
  // Self-contained: nothing is fetched.
  EXPECT_EQ(page.find(" src=\""), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);

  const QJsonObject data = pageData(page);
  const QJsonArray lines = data.value("rows").toArray();
  ASSERT_EQ(lines.size(), 4);  // the hidden line is left out
  const QJsonArray first = lines.at(0).toArray();
  EXPECT_EQ(first.at(0).toString(), "http://127.0.0.1/</script><script>alert(1)</script>");
  EXPECT_EQ(first.at(1).toInt(), 404);
  EXPECT_EQ(first.at(2).toString(), QString("OK ") + QChar(0xFFFD) + QChar(0xFFFD));
  EXPECT_EQ(first.at(3).toString(), "text/html");
  EXPECT_EQ(first.at(4).toInt(), 512);
  EXPECT_DOUBLE_EQ(first.at(5).toDouble(), 0.5);
  EXPECT_EQ(first.at(8).toString(), fromUtf8(hostile.header));
  EXPECT_EQ(first.at(9).toInt(), -1);
  EXPECT_EQ(lines.at(1).toArray().at(0).toString(), "http://127.0.0.1/r");
  EXPECT_EQ(lines.at(1).toArray().at(6).toString(), "http://127.0.0.1/r2");
  EXPECT_EQ(lines.at(1).toArray().at(7).toString(), "2 ");
  EXPECT_EQ(lines.at(1).toArray().at(9).toInt(), 0);
  EXPECT_EQ(lines.at(2).toArray().at(9).toInt(), 0);
  EXPECT_EQ(lines.at(3).toArray().at(9).toInt(), -1);

  const QJsonArray chains = data.value("chains").toArray();
  ASSERT_EQ(chains.size(), 1);
  const QJsonArray hops = chains.at(0).toArray();
  ASSERT_EQ(hops.size(), 4);  // the chain's rows in order: r, r1, r2, again
  EXPECT_EQ(hops.at(0).toArray().at(6).toString(), "http://127.0.0.1/r1");
  EXPECT_EQ(hops.at(1).toArray().at(0).toString(), "http://127.0.0.1/r1");
  EXPECT_EQ(hops.at(2).toArray().at(7).toString(), "HTTP/1.1 200 OK\r\nX-Last: yes\r\n");
}

TEST(HtmlReport, FileWrittenInPiecesIsTheWholePage) {
  Fixture f;
  // More lines than one piece holds, a hidden one at a piece's end.
  for (int k = 0; k < 2500; ++k) f.add("http://127.0.0.1/" + std::to_string(k), k + 1, "0", true, k != 999);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("report.html");
  std::string lastCaption;
  const HtmlReportInfo info{"summary", "today"};
  WriteHtmlReport(f.lines, f.rows, info, file, [&](const std::string& caption) { lastCaption = caption; });
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const std::string page = written.readAll().toStdString();
  EXPECT_EQ(page, htmlReportText(f.lines, f.rows, info));
  EXPECT_EQ(lastCaption, "Writing rows 2499");
  const QJsonArray lines = pageData(page).value("rows").toArray();
  ASSERT_EQ(lines.size(), 2499);
  EXPECT_EQ(lines.at(999).toArray().at(0).toString(), "http://127.0.0.1/1000");

  EXPECT_THROW(WriteHtmlReport(f.lines, f.rows, info, dir.filePath("missing/report.html"), {}), Error);
}

// Response times of a damaged or forged report, however large, are written
// whole: no stray bytes after a number the buffer could not hold, so the
// page's data stays valid JSON with every line in it.
TEST(HtmlReport, HugeResponseTimesAreWrittenWhole) {
  Fixture f;
  // 2^203, about 1.3e61, has an exact decimal form to look for.
  const double times[] = {std::ldexp(1.0, 203), 1.7976931348623157e308, -1e300, 0.25};
  for (double seconds : times) {
    trow& row = f.add("http://127.0.0.1/" + std::to_string(f.rows.RowCount()), f.rows.RowCount() + 1, "0", true);
    row.responseTime = seconds;
    row.host = "h" + std::to_string(f.rows.RowCount());
  }
  const std::string page = htmlReportText(f.lines, f.rows, {"Using 5 streams", "2026-12-16 10:00"});
  EXPECT_TRUE(validUtf8(page));
  const QJsonArray rows = pageData(page)[QStringLiteral("rows")].toArray();
  ASSERT_EQ(rows.size(), 4);
  for (qsizetype k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k].toArray()[5].toDouble(), times[k]) << k;
  // The slowest hosts' means, after their bars, with all their digits.
  EXPECT_NE(page.find(">12855504354071922204335696738729300820177623950262342682411008.00 s</text>"), std::string::npos);
  EXPECT_NE(page.find(">179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.00 s</text>"), std::string::npos);
}
