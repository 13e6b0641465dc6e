// The HTML report in a real browser: a page written by the report writer is
// opened in headless Chromium with a test script appended that types into the
// filter, clicks column heads, pages and chains as a user would, then writes
// what the page showed into the document, which --dump-dom hands back.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <map>

#include "reports/html_report.h"

namespace {

// Runs in the page after its own script, as a user's clicks and keys would.
const char* const kDriver = R"JS(<script>
(function () {
  var out = [];
  function put(key, value) { out.push(key + '=' + String(value).replace(/\r/g, '\\r').replace(/\n/g, '\\n')); }
  function lines() { return document.querySelectorAll('#rows tr.line'); }
  function cell(line, column) { return lines()[line] ? lines()[line].children[column].textContent : '(none)'; }
  function shown() { return document.getElementById('shown-count').textContent; }
  function type(text) {
    var filter = document.getElementById('filter');
    filter.value = text;
    filter.dispatchEvent(new Event('input', {bubbles: true}));
  }
  function head(column) { document.querySelectorAll('#results thead th')[column].click(); }
  function hops() { return document.querySelectorAll('#rows td.detail .hop'); }
  try {
    put('total', document.getElementById('total-count').textContent);
    put('shown', shown());
    put('drawn', lines().length);
    put('firstUrl', cell(0, 0));
    document.getElementById('next').click();
    document.getElementById('next').click();
    put('lastPageDrawn', lines().length);
    put('lastPageText', document.getElementById('page-text').textContent);

    head(1);
    put('statusUp', cell(0, 1) + ' ' + cell(lines().length - 1, 1));
    put('statusUpSort', document.querySelectorAll('#results thead th')[1].getAttribute('aria-sort'));
    put('firstPageAfterSort', document.getElementById('page-text').textContent);
    head(1);
    put('statusDown', cell(0, 1));
    head(5);
    head(5);
    put('slowest', cell(0, 0) + ' ' + cell(0, 5));
    head(4);
    put('smallestSize', cell(0, 4));
    head(0);

    type('MISSING-');
    put('missingShown', shown());
    put('missingFirst', cell(0, 0) + ' ' + cell(0, 1) + ' ' + cell(0, 2));

    type('/moved');
    put('movedShown', shown());
    put('movedRedirects', cell(0, 7));
    lines()[0].children[3].click();
    var titles = [];
    hops().forEach(function (hop) { titles.push(hop.querySelector('.hop-title').textContent); });
    put('hopTitles', titles.join(' | '));
    put('lastHopHeader', hops().length ? hops()[hops().length - 1].querySelector('pre').textContent : '');
    lines()[0].click();
    put('hopsAfterClose', hops().length);

    type('evil');
    put('evilShown', shown());
    put('evilUrl', cell(0, 0));
    put('evilReason', cell(0, 2));
    lines()[0].click();
    put('evilHeader', hops().length ? hops()[0].querySelector('pre').textContent : '');
    put('markupInTable', document.querySelectorAll('#results script, #results img, #results b').length);
    put('scripts', document.scripts.length);
    put('pwned', window.pwned);

    type('');
    put('clearedShown', shown());
  } catch (error) {
    put('error', error);
  }
  var results = document.createElement('pre');
  results.id = 'test-results';
  results.textContent = out.join('\n');
  document.body.appendChild(results);
})();
</script>
)JS";

// Measures every chart text against its chart's box, and every note
// against its own width, as drawn.
const char* const kLabelDriver = R"JS(<script>
(function () {
  var out = [], clipped = [];
  try {
    document.querySelectorAll('.chart svg').forEach(function (svg) {
      var width = svg.width.baseVal.value, height = svg.height.baseVal.value;
      svg.querySelectorAll('text').forEach(function (text) {
        var box = text.getBBox();
        if (box.x < -0.5 || box.x + box.width > width + 0.5 || box.y < -0.5 || box.y + box.height > height + 0.5)
          clipped.push(text.textContent + ' (' + box.x.toFixed(1) + ' to ' + (box.x + box.width).toFixed(1) +
                       ' in ' + width + ')');
      });
    });
    document.querySelectorAll('.chart .note').forEach(function (note) {
      if (note.scrollWidth > note.clientWidth) clipped.push(note.textContent);
    });
    out.push('clipped=' + clipped.join(' | '));
    out.push('charts=' + document.querySelectorAll('.chart svg').length);
    out.push('lines=' + document.querySelectorAll('#rows tr.line').length);
    out.push('total=' + document.getElementById('total-count').textContent);
  } catch (error) {
    out.push('error=' + error);
  }
  var results = document.createElement('pre');
  results.id = 'test-results';
  results.textContent = out.join('\n');
  document.body.appendChild(results);
})();
</script>
)JS";

// For rows with page signals: the added columns' heads and cells, a sort
// and a filter on them, and a chain's steps with their signals.
const char* const kPageDriver = R"JS(<script>
(function () {
  var out = [];
  function put(key, value) { out.push(key + '=' + String(value).replace(/\r/g, '\\r').replace(/\n/g, '\\n')); }
  function lines() { return document.querySelectorAll('#rows tr.line'); }
  function cells(line) {
    var texts = [];
    for (var c = 8; c < lines()[line].children.length; ++c) texts.push(lines()[line].children[c].textContent);
    return texts.join('|');
  }
  function type(text) {
    var filter = document.getElementById('filter');
    filter.value = text;
    filter.dispatchEvent(new Event('input', {bubbles: true}));
  }
  try {
    var heads = [];
    document.querySelectorAll('#results thead th').forEach(function (head) { heads.push(head.textContent); });
    put('heads', heads.join('|'));
    put('first', cells(0));
    document.querySelectorAll('#results thead th')[10].click();
    put('byTitle', lines()[0].children[0].textContent + ' ' + lines()[lines().length - 1].children[0].textContent);
    type('noindex');
    put('noindexShown', document.getElementById('shown-count').textContent);
    type('refresh');
    put('refreshShown', document.getElementById('shown-count').textContent);
    lines()[0].click();
    var said = [];
    document.querySelectorAll('#rows td.detail .signals').forEach(function (s) { said.push(s.textContent); });
    put('hopSignals', said.join(' | '));
    type('');
    put('markupInTable', document.querySelectorAll('#results script, #results img, #results b').length);
    put('pwned', window.pwned);
  } catch (error) {
    put('error', error);
  }
  var results = document.createElement('pre');
  results.id = 'test-results';
  results.textContent = out.join('\n');
  document.body.appendChild(results);
})();
</script>
)JS";

// Undoes the escaping a browser applies to text when it prints the DOM. Only the three entities
// listed are handled; quotes need none, as they stay plain in element text.
std::string unescapeHtml(std::string text) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  // "&amp;" has to come last. The text "&lt;" is printed as "&amp;lt;"; turning "&amp;" back first
  // would give "&lt;" and the next pass would wrongly make it "<". Searching on from at + 1 keeps
  // a restored "&" from being read again, so "&amp;amp;" ends as "&amp;".
  for (const auto& [entity, plain] : entities)
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, std::string_view(entity).size(), plain);
  return text;
}

// Each test fills m_rows and m_lines through add(), adjusts the rows through the returned
// references, then calls openInBrowser() once and compares the values its driver script reported.
// Rows must be complete before that call, because the page is made from them there.
class HtmlReportBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    // Searches the PATH and gives an empty string when nothing is found. The skip then leaves
    // SetUp(), and gtest does not run the test body.
    m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (m_chromium.isEmpty())
      GTEST_SKIP() << "No chromium on this machine: install Debian's chromium package (apt-get install chromium) "
                      "to test the HTML report in a browser";
    ASSERT_TRUE(m_dir.isValid());
  }

  // Adds one row with plausible defaults, which the caller may overwrite. An origin row starts a
  // chain and gets a grid line; a row with origin false is a hop of the latest origin's chain and
  // gets no line. Hops must therefore be added after their origin and before the next one.
  trow& add(const std::string& url, int status, double seconds, bool origin = true, bool visible = true) {
    trow& row = m_rows.nextRow();
    row.url = url;
    row.statusCode = status;
    row.reason = status == 404 ? "Not Found" : "OK";
    row.header = "HTTP/1.1 " + std::to_string(status) + " " + row.reason + "\r\nServer: fixture\r\n";
    row.contentType = "text/html";
    row.host = "127.0.0.1";
    // Grows with the row count, so a row whose size a test sets to -1 sorts before the others.
    row.size = 1000 + m_rows.RowCount();
    row.responseTime = seconds;
    // Counting from 1, a new origin takes the row count plus one, which no earlier origin has had.
    // A hop reuses the number remembered from its origin.
    row.chainId = origin ? m_rows.RowCount() + 1 : m_lastChain;
    row.isRedirect = !origin;
    if (origin) {
      m_lastChain = row.chainId;
      // The row number is taken before commitRow(), while RowCount() still stands for the row
      // being filled. A hidden row gets a line as well, with visible false, so that the report has
      // something to leave out.
      m_lines.push_back({m_rows.RowCount(), visible, false});
    }
    m_rows.commitRow();
    // Tests write to this reference after the commit, and one still reads evil.url after a further
    // add(), so rows must stay where they are as more are added.
    return row;
  }

  // Writes the report, opens it in Chromium with the driver and returns what
  // the driver wrote, key by key.
  std::map<std::string, std::string> openInBrowser(const char* driver = kDriver) {
    std::string page = htmlReportText(m_lines, m_rows, {"Using 200 streams", "2026-12-16 10:00"});
    // Scripts run in document order, so a driver placed just before the closing tag finds the
    // page's own script already run and the table drawn. Searching from the end picks the real
    // closing tag even if the same characters stood earlier in the page.
    const size_t end = page.rfind("</body>");
    EXPECT_NE(end, std::string::npos);
    page.insert(end, driver);
    const QString file = m_dir.filePath(QStringLiteral("report.html"));
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(page.data(), qint64(page.size()));
    // Closing flushes QFile's buffer; Chromium must not start on a half-written page.
    out.close();

    QProcess browser;
    // Standard output has to hold the DOM alone, as it is parsed below. Chromium's own messages go
    // to standard error, which is quoted when no results are found.
    browser.setProcessChannelMode(QProcess::SeparateChannels);
    // A profile inside the temporary folder keeps the run apart from a Chromium the user has open,
    // and goes away with the folder. Without --no-sandbox Chromium refuses to start as root, as in
    // many containers.
    browser.start(m_chromium,
                  {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                   QStringLiteral("--user-data-dir=") + m_dir.filePath(QStringLiteral("profile")),
                   QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                   QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                   QStringLiteral("--dump-dom"), QUrl::fromLocalFile(file).toString()});
    // EXPECT rather than ASSERT here, since gtest's ASSERT macros return without a value and this
    // function returns a map.
    EXPECT_TRUE(browser.waitForStarted(10000));
    // Generous for a slow machine; a normal run takes a second or two.
    if (!browser.waitForFinished(120000)) {
      // After the kill, waits for the process to end. The failure is recorded without returning,
      // so whatever was printed is still looked at.
      browser.kill();
      browser.waitForFinished();
      ADD_FAILURE() << "chromium did not finish";
    }
    const std::string dom = browser.readAllStandardOutput().toStdString();
    const std::string open = "<pre id=\"test-results\">";
    // The driver's source is in the dump too, but it builds this element with createElement and
    // never spells out the tag, so the first match is the element itself.
    const size_t begin = dom.find(open);
    if (begin == std::string::npos) {
      ADD_FAILURE() << "no results in the page; chromium said: " << browser.readAllStandardError().toStdString();
      return {};
    }
    // Cuts first and unescapes afterwards. While "<" is still "&lt;", the first "</pre>" can only
    // be the element's own end, whatever the reported texts contain.
    const std::string text = unescapeHtml(dom.substr(begin + open.size(), dom.find("</pre>", begin) - begin - open.size()));
    std::map<std::string, std::string> results;
    size_t at = 0;
    // One "key=value" per line. The split is at the first "=", so a value may hold more of them,
    // as the hostile URL does with "window.pwned=1". Line breaks inside values arrive as the two
    // characters \n, so they cannot split a value.
    while (at < text.size()) {
      size_t next = text.find('\n', at);
      if (next == std::string::npos) next = text.size();
      const std::string line = text.substr(at, next - at);
      const size_t equals = line.find('=');
      if (equals != std::string::npos) results[line.substr(0, equals)] = line.substr(equals + 1);
      at = next + 1;
    }
    return results;
  }

  QString m_chromium;
  QTemporaryDir m_dir;
  ResultRows m_rows;
  std::vector<GridLine> m_lines;
  // Chain number of the latest origin row, given to the hops added after it.
  int m_lastChain = 0;
};

}  // namespace

// The expected 243 lines are the 240 pages plus the failed, moved and hostile ones. The two hops
// and the hidden row do not count.
TEST_F(HtmlReportBrowser, CountsSortingFilteringChainsAndHostileTexts) {
  // 240 pages, every tenth missing; a failed URL; a chain of two redirects
  // whose origin is the slowest; a hostile line; a hidden line.
  for (int k = 0; k < 240; ++k) {
    char url[64];
    std::snprintf(url, sizeof url, "http://127.0.0.1/%s-%03d", k % 10 == 3 ? "missing" : "page", k);
    // Times run from 0 to 0.99 s, well below the 9.5 s of the moved URL. The 404 falls on k = 3,
    // 13, up to 233, which makes 24 lines.
    add(url, k % 10 == 3 ? 404 : 200, 0.01 * (k % 100));
  }
  // The one line with status 0, so it must come first when sorted by status.
  trow& failed = add("http://127.0.0.1:1/refused", 0, 0);
  failed.header.clear();
  failed.reason = "Connection refused";
  failed.size = -1;
  trow& moved = add("http://127.0.0.1/moved", 301, 9.5);
  moved.redirects = "2 ";
  moved.finalUrl = "http://127.0.0.1/landing";
  moved.nextUrl = "http://127.0.0.1/moved-1";
  moved.header = "HTTP/1.1 301 Moved Permanently\r\nLocation: /moved-1\r\n";
  moved.reason = "Moved Permanently";
  // These two join the chain of the moved URL because they directly follow it. The second contains
  // "/moved" as well, yet the filter must still count one line.
  add("http://127.0.0.1/moved-1", 302, 0.2, false).nextUrl = "http://127.0.0.1/landing";
  add("http://127.0.0.1/landing", 200, 0.3, false).header = "HTTP/1.1 200 OK\r\nX-Landed: yes\r\n";
  // The closing tag in the URL would end the page's JSON block if written raw. Each script sets
  // window.pwned to a different number, so a failure tells which text ran.
  trow& evil = add("http://127.0.0.1/evil?</script><script>window.pwned=1</script>", 200, 0.1);
  evil.reason = "<b>bold</b>";
  evil.header = "HTTP/1.1 200 OK\r\nX-Evil: <script>window.pwned=2</script><img src=x onerror=\"window.pwned=3\">\r\n";
  add("http://127.0.0.1/hidden", 200, 0.1, true, false);

  auto r = openInBrowser();
  ASSERT_FALSE(r.empty());
  // The driver writes this key only when it caught an exception. Reading a key the map lacks gives
  // an empty string, so this check must hold before an empty value below means anything.
  EXPECT_EQ(r["error"], "");
  // 243 visible lines, a page of 100 drawn at a time.
  EXPECT_EQ(r["total"], "243");
  EXPECT_EQ(r["shown"], "243");
  EXPECT_EQ(r["drawn"], "100");
  EXPECT_EQ(r["firstUrl"], "http://127.0.0.1/page-000");
  EXPECT_EQ(r["lastPageDrawn"], "43");
  // The literal is split because a hex escape takes every hex digit that follows: "\x93243" would
  // be read as one oversized escape.
  EXPECT_EQ(r["lastPageText"], "Lines 201\xE2\x80\x93" "243, page 3 of 3");

  EXPECT_EQ(r["statusUp"], "0 200");  // the failed URL first, sorted as a number
  EXPECT_EQ(r["statusUpSort"], "ascending");
  EXPECT_EQ(r["firstPageAfterSort"], "Lines 1\xE2\x80\x93" "100, page 1 of 3");
  EXPECT_EQ(r["statusDown"], "404");
  EXPECT_EQ(r["slowest"], "http://127.0.0.1/moved 9.50");
  EXPECT_EQ(r["smallestSize"], "");  // unknown size (-1) sorts first and shows empty

  EXPECT_EQ(r["missingShown"], "24");  // case does not matter
  // The driver's last sort was by URL, ascending, so the lowest number leads.
  EXPECT_EQ(r["missingFirst"], "http://127.0.0.1/missing-003 404 Not Found");

  EXPECT_EQ(r["movedShown"], "1");  // the hops are not lines of their own
  EXPECT_EQ(r["movedRedirects"], "2");
  // The second step reads "302 OK" because add() gives that reason to any status but 404. The last
  // step has no arrow, as its nextUrl is empty.
  EXPECT_EQ(r["hopTitles"],
            "1. 301 Moved Permanently  http://127.0.0.1/moved  \xE2\x86\x92 http://127.0.0.1/moved-1  (9.50 s) | "
            "2. 302 OK  http://127.0.0.1/moved-1  \xE2\x86\x92 http://127.0.0.1/landing  (0.20 s) | "
            "3. 200 OK  http://127.0.0.1/landing  (0.30 s)");
  // The backslashes are doubled because the driver reports line breaks as visible \r and \n.
  EXPECT_EQ(r["lastHopHeader"], "HTTP/1.1 200 OK\\r\\nX-Landed: yes\\r\\n");
  EXPECT_EQ(r["hopsAfterClose"], "0");

  // The hostile texts show as text: no element made of them, no script run.
  EXPECT_EQ(r["evilShown"], "1");
  EXPECT_EQ(r["evilUrl"], evil.url);
  EXPECT_EQ(r["evilReason"], "<b>bold</b>");
  EXPECT_EQ(r["evilHeader"],
            "HTTP/1.1 200 OK\\r\\nX-Evil: <script>window.pwned=2</script><img src=x onerror=\"window.pwned=3\">\\r\\n");
  EXPECT_EQ(r["markupInTable"], "0");
  EXPECT_EQ(r["scripts"], "3");  // the data, the page's script and the driver
  EXPECT_EQ(r["pwned"], "undefined");
  EXPECT_EQ(r["clearedShown"], "243");
}

// The driver compares each chart text's drawn box with its chart's size, allowing half a pixel,
// and reports those that stick out.
TEST_F(HtmlReportBrowser, EveryChartLabelFitsWhateverTheFigure) {
  // 10,000 failures of one host with a long name of wide letters ("10000
  // of 10000" after the longest bar), and a host whose mean response time
  // has 62 digits (a damaged or forged report).
  for (int k = 0; k < 10000; ++k) add("http://127.0.0.1/missing-" + std::to_string(k), 404, 0.05).host =
      "wwwmmmwwwmmmwwwmmmwwwmmm.example";
  // 2^203 is about 1.3e61. The host has this single row, so its mean is the same figure.
  add("http://127.0.0.1/slow", 200, std::ldexp(1.0, 203)).host = "slow.example";
  add("http://127.0.0.1/quick", 200, 0.5).host = "MMMMMMMMMMMMMMMMMMMMMM";

  auto r = openInBrowser(kLabelDriver);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r["error"], "");
  // With no charts drawn, nothing could be clipped and the next check would pass for nothing.
  EXPECT_EQ(r["charts"], "5");
  EXPECT_EQ(r["clipped"], "");
  // The page's data is whole: the table shows its first page.
  EXPECT_EQ(r["total"], "10,002");
  EXPECT_EQ(r["lines"], "100");
}

TEST_F(HtmlReportBrowser, PageSignalColumnsSortFilterAndShowOnEachStep) {
  m_rows.setPageSignalsTaken(true);
  // Stores the signals with the rows and links the row to them. The three texts are the canonical
  // URL, the robots value and the title, in that order.
  const auto page = [&](trow& row, PageSignals said) { row.page = m_rows.keepPageSignals(std::move(said)); };
  page(add("http://127.0.0.1/a", 200, 0.1), {"http://127.0.0.1/b", "noindex, nofollow", "Zebra"});
  // A redirect made by the page itself: the status stays 200, and only redirectType tells it
  // apart.
  trow& moving = add("http://127.0.0.1/moving", 200, 0.1);
  moving.redirects = "1";
  moving.nextUrl = moving.finalUrl = "http://127.0.0.1/there";
  moving.redirectType = RedirectType::MetaRefresh;
  page(moving, {"", "", "Moving"});
  page(add("http://127.0.0.1/there", 200, 0.1, false), {"http://127.0.0.1/there", "index", "There"});
  page(add("http://127.0.0.1/evil", 200, 0.1), {"", "", "<b>Apple</b><img src=x onerror=\"window.pwned=1\">"});
  // Given no signals at all, so its added cells are empty.
  add("http://127.0.0.1/none", 404, 0.1);

  auto r = openInBrowser(kPageDriver);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r["error"], "");
  EXPECT_EQ(r["heads"], "URL|Status Code|Reason|Type|Size|Response|Final URL|Redirects|Canonical|Robots|Title|Redirect type");
  // Ends with a bar because the redirect type, the last column, is empty for a page that does not
  // redirect.
  EXPECT_EQ(r["first"], "http://127.0.0.1/b|noindex, nofollow|Zebra|");
  // Empty titles first, then "<b>Apple..." before "Moving" before "Zebra".
  EXPECT_EQ(r["byTitle"], "http://127.0.0.1/none http://127.0.0.1/a");
  // Only /a says noindex. The "index" of /there is a hop's and does not contain the word searched
  // for.
  EXPECT_EQ(r["noindexShown"], "1");
  EXPECT_EQ(r["refreshShown"], "1");
  // A step names only the signals it has: the first has no canonical URL or robots value, so both
  // labels are left out.
  EXPECT_EQ(r["hopSignals"],
            "Title: Moving  \xC2\xB7  Redirect type: meta refresh | Canonical: http://127.0.0.1/there  \xC2\xB7  "
            "Robots: index  \xC2\xB7  Title: There");
  // The driver clears the filter before counting, so the line with the hostile title is in the
  // table at that moment.
  EXPECT_EQ(r["markupInTable"], "0");
  EXPECT_EQ(r["pwned"], "undefined");
}
