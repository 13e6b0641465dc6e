/*
 * Checks the clipboard, list file and saved report routes by loading small inputs and comparing
 * the queue's final URLs with exact lists, order included. Most cases start from a queue that
 * already holds a URL in plain order, so the expected lists also prove that a route clears old
 * entries. File cases go through a fixture that writes bytes to a temporary folder, loads them by
 * path and gathers the captions reported on the way. Later cases pass a share receiver or a
 * filter, so they call the loader directly instead of the fixture's helper.
 */
#include "intake/url_intake.h"

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <functional>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "base/errors.h"
#include "testing/queue_urls.h"

namespace {

using Entries = std::vector<std::string>;

Entries entriesOf(const UrlQueue& queue) { return queueUrls(queue); }

// A queue that holds a leftover of an earlier scan, in plain order.
UrlQueue usedQueue() {
  // The leftover is a URL that passes the test and sorted mode is off, so a route that skipped the
  // emptying or the switch would fail the checks on its entries or on sorted().
  UrlQueue queue;
  queue.setSorted(false);
  queue.add("http://leftover.example/");
  return queue;
}

TEST(UrlIntake, UrlTest) {
  EXPECT_TRUE(passesUrlTest("http://"));
  EXPECT_TRUE(passesUrlTest("HtTpS://x.example/ tail"));
  EXPECT_FALSE(passesUrlTest("https:/x.example/"));
  EXPECT_FALSE(passesUrlTest(" http://x.example/"));
  EXPECT_FALSE(passesUrlTest("ftp://x.example/"));
  EXPECT_FALSE(passesUrlTest("www.example.com"));
  EXPECT_FALSE(passesUrlTest(""));
}

TEST(UrlIntake, ClipboardLinesAreTrimmedAndKeptOnceIgnoringCase) {
  UrlQueue queue = usedQueue();
  // Covers the three line endings, CR LF, LF and a lone CR. Codes 9, 1 and 31 around the third
  // line are trimmed, while the blank inside it stays.
  loadUrlsFromText("  HTTP://Example.com/Path  \r\nhttp://example.com/path\n"
                   "\t\x01https://b.example/ two words\x1f\r"
                   "ftp://x.example/\r\nmailto:a@b.example\r\nexample.com\r\n\r\nhttp://\r\n",
                   queue);
  EXPECT_TRUE(queue.sorted());
  EXPECT_EQ(entriesOf(queue), (Entries{"http://", "HTTP://Example.com/Path", "https://b.example/ two words"}));
}

TEST(UrlIntake, CommonEndingDecidesBetweenScanAndMessage) {
  UrlQueue queue = usedQueue();
  // Starts away from 0 so that the ending must really write the count, even when nothing was
  // found.
  int totalUrls = 7;
  loadUrlsFromText("ftp://x.example/\r\nwww.example.com\r\n\r\n", queue);
  IntakeResult result = finishIntake(queue, totalUrls);
  EXPECT_FALSE(result.startScan);
  EXPECT_EQ(result.message,
            "No Valid URL found. Text should contain lines of valid URLs starting with \"http\" or \"https\"");
  EXPECT_EQ(totalUrls, 0);

  loadUrlsFromText("http://\r\nhttps://a.example/", queue);
  result = finishIntake(queue, totalUrls);
  EXPECT_TRUE(result.startScan);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(totalUrls, 2);
}

TEST(UrlIntake, ReportRouteTakesOriginUrlsWithoutTheTest) {
  ResultRows rows;
  // The rows get indexes 0 to 4 in this order; index 1 is left out of the origin rows below, so
  // its URL must not reach the queue.
  for (const char* url : {"http://b.example/", "http://hop.example/", "HTTP://B.EXAMPLE/", "", "ftp://c.example/"}) {
    rows.nextRow().url = url;
    rows.commitRow();
  }
  UrlQueue queue = usedQueue();
  queueReportUrls({0, 2, 3, 4}, rows, queue);
  // Four origin rows give three entries: rows 0 and 2 differ only in letter case, while the empty
  // URL and the ftp one stay because this route skips the URL test.
  EXPECT_EQ(entriesOf(queue), (Entries{"", "ftp://c.example/", "http://b.example/"}));
}

// Writes files into a temporary folder and loads them through the file route.
class FileRoute : public ::testing::Test {
 protected:
  // Bytes go out unchanged, without newline translation, and the length comes from the view, so
  // zero bytes inside are written too. The file is closed when the function returns, before a
  // caller can load the path.
  QString write(const QString& name, std::string_view bytes) {
    const QString path = m_folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }

  // Returns the entries after loading into a freshly made used queue. The captions are cleared
  // first, so they describe the latest load only; the sorted check holds even where the extension
  // is unknown and nothing is read.
  Entries load(const QString& path) {
    UrlQueue queue = usedQueue();
    captions.clear();
    loadUrlsFromFile(path, queue, [&](const std::string& caption) { captions.push_back(caption); });
    EXPECT_TRUE(queue.sorted());
    return entriesOf(queue);
  }

  // Deleted with its contents when the fixture goes; the test framework builds a new fixture for
  // each test, so file names can repeat between tests.
  QTemporaryDir m_folder;
  std::vector<std::string> captions;
};

TEST_F(FileRoute, TextFileLinesAreTrimmedWhateverTheExtensionsCase) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after \0; a plain literal would end there. Reading stops at that
  // zero byte, so c.example is missing from the result.
  const QString path = write("list.TXT", " http://b.example/ \r\nHTTP://B.example/\nhttp://a.example/\0http://c.example/"s);
  EXPECT_EQ(load(path), (Entries{"http://a.example/", "http://b.example/"}));
  EXPECT_TRUE(captions.empty());
}

TEST_F(FileRoute, OtherExtensionsReadNothing) {
  EXPECT_EQ(load(write("list.dat", "http://a.example/\r\n")), (Entries{}));
  EXPECT_EQ(load(write("list", "http://a.example/\r\n")), (Entries{}));
  // Only the last extension counts: this is a ".bak" file, not a ".txt" one.
  EXPECT_EQ(load(write("list.txt.bak", "http://a.example/\r\n")), (Entries{}));
  // Nothing is opened for an unknown extension, so a missing file is no error.
  EXPECT_EQ(load(m_folder.filePath("missing.dat")), (Entries{}));
}

TEST_F(FileRoute, UnreadableFileIsAnError) {
  UrlQueue queue;
  EXPECT_THROW(loadUrlsFromFile(m_folder.filePath("missing.txt"), queue), Error);
  EXPECT_THROW(loadUrlsFromFile(m_folder.filePath("missing.xml"), queue), Error);
}

TEST_F(FileRoute, CsvCellsUntrimmedWithProgressAfterEachCell) {
  const QString path = write("urls.csv",
                             "name url\r\n"
                             "word,http://a.example/\r\n"
                             "\"http://b.example/?q=1,2\", http://c.example/\r\n"
                             "http://A.example/,x\r\n");
  // The c.example cell begins with a blank and cells are not trimmed, so it fails the URL test.
  // The comma inside quotes does not split the b.example cell.
  EXPECT_EQ(load(path), (Entries{"http://a.example/", "http://b.example/?q=1,2"}));
  // Seven cells give seven captions: the header and "word" leave 0, a.example makes 1, b.example
  // makes 2, then the untrimmed cell, the duplicate A.example and "x" leave it at 2.
  EXPECT_EQ(captions, (std::vector<std::string>{"Adding URLs to queue 0", "Adding URLs to queue 0",
                                                "Adding URLs to queue 1", "Adding URLs to queue 2",
                                                "Adding URLs to queue 2", "Adding URLs to queue 2",
                                                "Adding URLs to queue 2"}));
}

// A first line with URLs is data, not a header to skip.
TEST_F(FileRoute, CsvUrlsInTheFirstLineAndTheMinusDelimiter) {
  EXPECT_EQ(load(write("a.csv", "http://first.example/,x\r\ny,http://second.example/\r\n")),
            (Entries{"http://first.example/", "http://second.example/"}));
  // One "-" in each of the first two lines: the URLs are cut there.
  EXPECT_EQ(load(write("b.csv", "http://my-site.example/a\r\nhttp://other-host.example/b\r\n")),
            (Entries{"http://my", "http://other"}));
}

TEST_F(FileRoute, EmptyCsvFileIsAnError) {
  UrlQueue queue;
  // Caught by hand rather than with EXPECT_THROW because the message text is checked as well.
  try {
    loadUrlsFromFile(write("empty.csv", ""), queue);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "File is empty");
  }
}

TEST_F(FileRoute, HtmlLinksFromTheTextAsCrLfLines) {
  using namespace std::string_literals;
  const QString path = write("page.HTML",
                             "<html><body>\n"
                             "<a href=\"/relative\">r</a>\r"
                             "<a href=\"https://a.example/\">a</a>\n"
                             "<!-- <a href=\"http://comment.example/\"> -->\n"
                             "<script>var s = '<a href=\"http://script.example/\">';</script>\n"
                             "<a href=\"http://b.example/\nline\">b</a>\n"
                             "<a href=\"http://c.example/\">c</a>\0<a href=\"http://d.example/\">\n"s);
  // The LF inside the b.example link comes out as CR LF since line ends are unified before links
  // are looked for. Links in the comment and the script are not taken, and d.example lies behind
  // the zero byte.
  EXPECT_EQ(load(path), (Entries{"http://b.example/\r\nline", "http://c.example/", "https://a.example/"}));
  // Four candidates: the relative link gets a caption as well, though it fails the URL test.
  EXPECT_EQ(captions.size(), 4u);
  EXPECT_EQ(captions.back(), "Adding URLs to queue 3");
  EXPECT_EQ(load(write("page.htm", "<a href='http://x.example/'>")), (Entries{"http://x.example/"}));
}

TEST_F(FileRoute, XmlTextsOfASitemap) {
  using namespace std::string_literals;
  const QString path = write("sitemap.xml",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<urlset>\n"
                             "  <url>\n    <loc>\n      http://a.example/?x=1&amp;y=2  \n    </loc>\n"
                             "    <lastmod>2024-01-01</lastmod>\n  </url>\n"
                             "  <url><loc>http://b.example/ and words</loc></url>\n"
                             "  <url><loc>http://c.example/</loc></url>\0"
                             "  <url><loc>http://d.example/</loc></url>\n</urlset>\n"s);
  EXPECT_EQ(load(path), (Entries{"http://a.example/?x=1&y=2", "http://b.example/ and words", "http://c.example/"}));
  // The texts are a.example, the lastmod date, b.example and c.example, hence 1, 1, 2, 3. Blank
  // runs between elements yield no text and so no caption. The zero byte cuts the document after
  // c.example, whose text was already closed by its end tag.
  EXPECT_EQ(captions, (std::vector<std::string>{"Adding URLs to queue 1", "Adding URLs to queue 1",
                                                "Adding URLs to queue 2", "Adding URLs to queue 3"}));
}

TEST_F(FileRoute, EveryRouteTellsTheShareReadRisingToTheEnd) {
  constexpr int kUrls = 1000;  // files of 45 to 75 KB
  // The text file starts with a UTF-8 byte order mark. Those bytes are above 32 and would survive
  // trimming, so the first URL would fail the test and the count would be 999 if the mark were not
  // dropped.
  std::string txt = "\xEF\xBB\xBF", csv, html = "<html><body>\n",
              xml = "<?xml version=\"1.0\"?>\n<urlset>\n",
              latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<urlset>\n";
  for (int k = 0; k < kUrls; ++k) {
    // The running number makes the URLs distinct, so the duplicates rule cannot lower the count
    // below kUrls.
    const std::string url = "http://site" + std::to_string(k % 97) + ".example/page/" + std::to_string(k);
    txt += "  " + url + "\r\n";
    csv += std::to_string(k) + ",\"" + url + "\"\r\n";
    html += "<li><a href=\"" + url + "\">page</a></li>\n";
    xml += "<url><loc>" + url + "</loc></url>\n";
    // Each \xE9 is one byte in the file but two in UTF-8, so the converted text is longer than the
    // file; the share must still rise steadily to exactly 1.
    latin1 += "<url><loc>" + url + "?\xE9t\xE9</loc></url>\n";
  }
  html += "</body></html>\n";
  xml += "</urlset>\n";
  latin1 += "</urlset>\n";
  const struct {
    const char* name;
    const std::string& bytes;
  } cases[] = {{"list.txt", txt}, {"list.csv", csv}, {"page.html", html}, {"sitemap.xml", xml}, {"latin1.xml", latin1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> shares;
    UrlQueue queue;
    loadUrlsFromFile(write(c.name, c.bytes), queue, {}, [&](double share) { shares.push_back(share); });
    EXPECT_EQ(queue.size(), size_t(kUrls));
    ASSERT_FALSE(shares.empty());
    EXPECT_EQ(shares.front(), 0.0);
    EXPECT_EQ(shares.back(), 1.0);
    // With less_equal the check fails as soon as a share is less than or equal to the one before
    // it, so 0.5 followed by 0.5 is an error, which the default comparison would accept.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end(), std::less_equal<double>()));  // strictly rising
    // Whole percents only, so the window hears of a file a bounded number
    // of times however long it is; but nearly all of them, also in a small
    // file.
    EXPECT_LE(shares.size(), 101u);
    EXPECT_GE(shares.size(), 50u);
  }
}

TEST_F(FileRoute, FilesWithoutBytesTellNoShare) {
  std::vector<double> shares;
  // Hides the fixture's load, which passes captions but no share receiver. The shares of the files
  // below gather in one list, so a single check at the end covers them.
  const auto load = [&](const QString& path) {
    UrlQueue queue;
    loadUrlsFromFile(path, queue, {}, [&](double share) { shares.push_back(share); });
  };
  load(write("empty.txt", ""));
  load(write("empty.html", ""));
  load(write("empty.xml", ""));
  // This file has bytes, but its extension is unknown, so it is not opened and even the starting 0
  // is not reported.
  load(write("list.dat", "http://a.example/\r\n"));
  EXPECT_THROW(load(write("empty.csv", "")), Error);
  EXPECT_TRUE(shares.empty());
}

}  // namespace

TEST_F(FileRoute, EveryRouteKeepsOnlyWhatTheFilterLetsThrough) {
  // A shard of the list: the filter sees each URL that passed the test, and
  // the queue's duplicates rule still applies to what it keeps.
  const UrlFilter keep = [](std::string_view url) { return url.find("/keep") != std::string_view::npos; };
  // One list serves the file, clipboard and report routes, since sorting makes the result
  // independent of the input order.
  const Entries expected{"http://a.example/keep", "http://b.example/keep"};
  struct Case {
    const char* file;
    std::string bytes;
  };
  const Case cases[] = {
      {"list.txt", "http://a.example/keep\r\nhttp://a.example/drop\r\nhttp://b.example/keep\r\nhttp://B.example/keep\r\n"},
      {"list.csv", "http://a.example/keep,http://a.example/drop\r\nhttp://b.example/keep,http://B.example/keep\r\n"},
      {"page.html", "<a href='http://a.example/keep'><a href='http://a.example/drop'><a href='http://b.example/keep'>"},
      {"map.xml", "<urlset><url><loc>http://a.example/drop</loc></url><url><loc>http://a.example/keep</loc></url>"
                  "<url><loc>http://b.example/keep</loc></url></urlset>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    UrlQueue queue = usedQueue();
    loadUrlsFromFile(write(QString::fromUtf8(c.file), c.bytes), queue, {}, {}, keep);
    EXPECT_EQ(entriesOf(queue), expected);
  }
  UrlQueue queue = usedQueue();
  loadUrlsFromText("http://b.example/keep\nhttp://a.example/drop\nhttp://a.example/keep\n", queue, keep);
  EXPECT_EQ(entriesOf(queue), expected);

  ResultRows rows;
  for (const char* url : {"http://a.example/drop", "http://b.example/keep", "http://a.example/keep"}) {
    rows.nextRow().url = url;
    rows.commitRow();
  }
  // Names row 0 as an origin too, so that its absence from the queue is the filter's doing and not
  // the index list's.
  queueReportUrls({0, 1, 2}, rows, queue, keep);
  EXPECT_EQ(entriesOf(queue), expected);
}
