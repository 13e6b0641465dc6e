// The main menu's loading, report, export, settings and help commands, driven
// on the offscreen platform against a fixture server on 127.0.0.1, with real
// files in a temporary folder; file dialogs and message boxes go through the
// recording prompts.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <clocale>
#include <memory>
#include <set>

#include "base/text_utils.h"
#include "intake/url_intake.h"
#include "reports/html_report.h"
#include "reports/report_file.h"
#include "results/results_model.h"
#include "scan/scan_controller.h"
#include "shell/about_dialog.h"
#include "shell/connections_dialog.h"
#include "shell/help_links.h"
#include "shell/main_window.h"
#include "shell/options_dialog.h"
#include "shell/range_spin_box.h"
#include "shell/recording_user_prompts.h"
#include "testing/fixture_server.h"
#include "testing/wait_for.h"
#include "views/filter_bar.h"
#include "views/raw_header_window.h"
#include "views/results_grid.h"

namespace {

const QString kUrlFilter = QStringLiteral("Text files (txt,xml,htm,html,csv) (*.txt *.xml *.html *.htm *.csv)");
const QString kReportFilter = QStringLiteral("Trelvo file (*.trelvo)");
const QString kCsvFilter = QStringLiteral("CSV file (*.csv)");

// A row as a report stores it.
trow Row(const std::string& url, int chainId, const std::string& redirects, bool isRedirect, int statusCode = 200,
         const std::string& header = "HTTP/1.1 200 OK\r\n") {
  trow row;
  row.url = url;
  row.header = header;
  row.reason = statusCode == 200 ? "OK" : "Moved Permanently";
  row.contentType = "text/html";
  row.finalUrl = "Original";
  row.host = "127.0.0.1";
  row.document = url.substr(url.rfind('/'));
  row.protocol = "http";
  row.statusCode = statusCode;
  row.size = 512;
  row.chainId = chainId;
  row.redirects = redirects;
  row.responseTime = 0.25;
  row.isRedirect = isRedirect;
  return row;
}

// Three origin rows; the second redirected twice.
std::vector<trow> SampleRows() {
  trow moved = Row("http://h/r", 2, "2 ", false, 301, "HTTP/1.1 301 Moved\r\nX-List: a, b\r\n");
  moved.finalUrl = "http://h/r2";
  moved.nextUrl = "http://h/r1";
  trow hop1 = Row("http://h/r1", 2, "0", true, 301);
  hop1.nextUrl = "http://h/r2";
  return {Row("http://h/a", 1, "0", false, 200, "HTTP/1.1 200 OK\r\nDate: Tue, 15 Dec 2026\r\n"), moved, hop1,
          Row("http://h/r2", 2, "0", true), Row("http://h/c\"q", 3, "0", false, 404)};
}

}  // namespace

class MainWindowCommandsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> m_folder;
  RecordingPrompts m_prompts;
  std::unique_ptr<FixtureServer> m_server;
  std::unique_ptr<MainWindow> m_window;

  QString path(const QString& name) const { return m_folder->filePath(name); }
  void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray readFile(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  void writeReport(const QString& name, const std::vector<trow>& rows) {
    ResultRows resultRows;
    for (const trow& row : rows) {
      resultRows.nextRow() = row;
      resultRows.commitRow();
    }
    WriteReport(resultRows, path(name));
  }
  QByteArray base() const { return QByteArray::fromStdString(m_server->url("")); }
  QString panel(int i) const {
    QCoreApplication::processEvents();  // the window writes its panels once per event-loop turn
    return m_window->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i))->text();
  }
  ResultsModel& results() const { return m_window->resultsGrid()->resultsModel(); }
  ResultsModel& chain() const { return m_window->chainGrid()->resultsModel(); }
  // Every cell of the results grid as shown, line by line.
  QStringList gridTexts() const {
    QStringList texts;
    for (int line = 0; line < results().rowCount(); ++line) {
      QStringList cells;
      for (int column = 0; column < results().columnCount(); ++column)
        cells << results().index(line, column).data().toString();
      texts << cells.join(QLatin1Char('|'));
    }
    return texts;
  }
  // Picks the first line of the results grid, as a click does.
  void pickFirstLine() {
    m_window->resultsGrid()->setCurrentIndex(results().index(0, 0));
    QVERIFY(chain().lineCount() > 0);
  }
  bool waitForScanEnd() {
    return waitFor([this] { return !m_window->controller().running(); }, 20000);
  }
  std::set<QByteArray> requestedTargets() const {
    std::set<QByteArray> targets;
    for (const ReceivedRequest& request : m_server->requests()) targets.insert(request.target);
    return targets;
  }

 private slots:
  void initTestCase() {
    std::setlocale(LC_ALL, "");
    initTextTables();
    QCoreApplication::setApplicationName(QStringLiteral("Trelvo"));
    setPageOpener([](const QUrl&) { QFAIL("a page opened outside a test that expects it"); });
  }

  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_prompts = RecordingPrompts();
    m_server = std::make_unique<FixtureServer>();
    m_server->setDefaultResponse(ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    QVERIFY(m_server->start());
    m_window = std::make_unique<MainWindow>(m_prompts, m_folder->path());
    m_window->setProcessEnder([] {});
    m_window->show();
  }

  void cleanup() {
    if (m_window->controller().running()) m_window->controller().AbortScan();
    m_window.reset();
    m_server.reset();
  }

  void sitemapUrlIsReadThenItsPagesAreScanned() {
    const QByteArray b = base();
    const auto ok = [](const QByteArray& body) {
      return ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                                    "\r\n\r\n" + body);
    };
    m_server->route("/index.xml", ok("<sitemapindex><sitemap><loc>" + b + "/s.xml</loc></sitemap><sitemap><loc>" + b +
                                     "/gone.xml</loc></sitemap></sitemapindex>"));
    m_server->route("/s.xml", ok("<urlset><url><loc>" + b + "/a</loc></url><url><loc>" + b +
                                 "/b</loc></url><url><loc>" + b + "/a</loc></url></urlset>"));
    m_server->route("/gone.xml", ScriptedResponse::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    m_server->route("/slow.xml", ScriptedResponse::silent());
    m_server->route("/empty.xml", ok("<urlset></urlset>"));

    // Cancelled: the dialog gives nothing, nothing is fetched.
    m_window->LoadURLsfromsitemapURL1Click();
    QCOMPARE(m_prompts.lineQuestions.size(), 1);
    QVERIFY(!m_window->sitemapLoader().running());
    QVERIFY(m_server->requests().empty());

    // The menus wait while the sitemaps are read, and the scan starts once
    // they are; what could not be read is told.
    m_prompts.lines << QString::fromUtf8(b + "/index.xml  ");
    m_window->LoadURLsfromsitemapURL1Click();
    QVERIFY(m_window->sitemapLoader().running());
    QAction* command = m_window->findChild<QAction*>(QStringLiteral("LoadURLsfromsitemapURL1"));
    QVERIFY(!command->isEnabled());
    QVERIFY(m_window->progressBar()->isVisible());
    QVERIFY(m_window->progressBar()->format().startsWith(QStringLiteral("Reading sitemaps: ")));
    QVERIFY(waitFor([this] { return m_window->controller().running() || !m_prompts.messages.isEmpty(); }));
    QVERIFY(waitForScanEnd());
    QCOMPARE(m_window->data().TotalUrls, 2);
    QCOMPARE(m_prompts.messages.front(),
             QString::fromUtf8("Some sitemaps could not be read, or only in part:\n\n" + b + "/gone.xml: 404 Not Found\n"));
    QVERIFY(requestedTargets().count("/a") && requestedTargets().count("/b"));

    // The dialog offers the last URL again; an empty sitemap says so and
    // starts no scan.
    m_prompts.messages.clear();
    m_prompts.lines << QString::fromUtf8(b + "/empty.xml");
    m_window->LoadURLsfromsitemapURL1Click();
    QCOMPARE(m_prompts.lineInitials.last(), QString::fromUtf8(b + "/index.xml"));
    QVERIFY(waitFor([this] { return !m_prompts.messages.isEmpty(); }));
    QCOMPARE(m_prompts.messages, QStringList{QString::fromUtf8("No URLs found in the sitemap " + b + "/empty.xml")});
    QVERIFY(!m_window->controller().running());

    // "Abort Scan" stops the reading; the menus come back.
    m_prompts.messages.clear();
    m_prompts.lines << QString::fromUtf8(b + "/slow.xml");
    m_window->LoadURLsfromsitemapURL1Click();
    QVERIFY(waitFor([this] { return requestedTargets().count("/slow.xml") > 0; }));
    QPushButton* abort = m_window->findChild<QPushButton*>(QStringLiteral("Button1"));
    QVERIFY(abort->isEnabled());
    abort->click();
    QVERIFY(!m_window->sitemapLoader().running());
    QVERIFY(!abort->isEnabled());
    QVERIFY(command->isEnabled());
    QVERIFY(m_prompts.messages.isEmpty());
    QVERIFY(!m_window->controller().running());
  }

  void everyLoadingRouteStartsAScan_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("fromReport");
    QTest::addColumn<QString>("filter");
    // {base} is the fixture server's address.
    QTest::newRow("text file, capitals and blanks")
        << "list.TXT" << QByteArray("  {base}/a \r\nftp://x/y\r\nwww.example.com\r\n{base}/b\r\n{BASE}/A\r\n") << false
        << kUrlFilter;
    QTest::newRow("CSV file") << "list.csv" << QByteArray("name,address\r\nfirst,{base}/a\r\nsecond,\"{base}/b\"\r\n")
                              << false << kUrlFilter;
    QTest::newRow("HTML page") << "page.html"
                               << QByteArray("<html><body><a href=\"{base}/a\">A</a><a href=\"/relative\">r</a>"
                                             "<!-- <a href=\"{base}/hidden\">h</a> --><a href=\"{base}/b\">B</a>"
                                             "</body></html>")
                               << false << kUrlFilter;
    QTest::newRow("XML sitemap") << "sitemap.xml"
                                 << QByteArray("<?xml version=\"1.0\"?>\n<urlset><url><loc>\n  {base}/a  </loc></url>"
                                               "<url><loc>{base}/b</loc></url></urlset>")
                                 << false << kUrlFilter;
    QTest::newRow("saved report") << "old.trelvo" << QByteArray() << true << kReportFilter;
  }
  void everyLoadingRouteStartsAScan() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, fromReport);
    QFETCH(QString, filter);
    const std::string b = base().toStdString();
    if (fromReport) {
      // Two origins, one with a hop: only the origins are checked again.
      trow moved = Row(b + "/a", 1, "1 ", false, 301);
      writeReport(fileName, {moved, Row(b + "/a-hop", 1, "0", true), Row(b + "/b", 2, "0", false)});
    } else {
      writeFile(fileName, content.replace("{base}", base()).replace("{BASE}", base().toUpper()));
    }
    m_prompts.openNames << path(fileName);
    // What an aborted scan left in the queue goes before the list comes in
    // (emptied aside while the window repaints).
    UrlQueue& queue = m_window->data().urlQueue;
    queue.add(b + "/left-over");
    queue.add(b + "/b");
    queue.setSorted(false);

    if (fromReport)
      m_window->LoadURLsfromsavedreport1Click();
    else
      m_window->LoadURLsfromfile1Click();

    QCOMPARE(m_prompts.filters, QStringList{filter});
    QVERIFY2(m_prompts.messages.isEmpty(), qPrintable(m_prompts.messages.join(QLatin1Char('\n'))));
    QCOMPARE(m_window->data().TotalUrls, 2);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Trelvo"));
    QVERIFY(m_window->controller().running());
    QVERIFY(waitForScanEnd());
    QCOMPARE(requestedTargets(), (std::set<QByteArray>{"/a", "/b"}));
    QCOMPARE(results().lineCount(), 2);
  }

  void nothingValidShowsTheMessageAndStartsNoScan_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("fromReport");
    QTest::addColumn<QString>("statusPanel");
    // The report route refreshes the status bar, the file route leaves it.
    QTest::newRow("no URL in a text file") << "none.txt" << false << "URLs:";
    QTest::newRow("extension of no route") << "urls.dat" << false << "URLs:";
    QTest::newRow("report of hop rows only") << "hops.trelvo" << true << "URLs: 0  Redirects: 0";
  }
  void nothingValidShowsTheMessageAndStartsNoScan() {
    QFETCH(QString, fileName);
    QFETCH(bool, fromReport);
    QFETCH(QString, statusPanel);
    m_window->data().TotalUrls = 5;
    if (fromReport)
      writeReport(fileName, {Row("http://h/x", 1, "0", true)});
    else  // a .dat file is not read, URL or not
      writeFile(fileName, "ftp://h/x\r\nwww.example.com\r\n" + (fileName.endsWith(QLatin1String(".dat")) ? base() + "/a\r\n" : ""));
    m_prompts.openNames << path(fileName);

    if (fromReport)
      m_window->LoadURLsfromsavedreport1Click();
    else
      m_window->LoadURLsfromfile1Click();

    QCOMPARE(m_prompts.messages, QStringList{QString::fromUtf8(kNoValidUrlMessage)});
    QCOMPARE(m_window->data().TotalUrls, 0);
    QVERIFY(!m_window->controller().running());
    QCOMPARE(panel(1), statusPanel);
    QVERIFY(m_server->requests().empty());
  }

  void readErrorsChangeNothingElse_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("fromReport");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing text file") << "gone.txt" << QByteArray() << false << "gone.txt";
    QTest::newRow("empty CSV file") << "empty.csv" << QByteArray("") << false << "File is empty";
    QTest::newRow("missing report") << "gone.trelvo" << QByteArray() << true << "gone.trelvo";
  }
  void readErrorsChangeNothingElse() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, fromReport);
    QFETCH(QString, message);
    if (!content.isNull()) writeFile(fileName, content);
    m_window->data().TotalUrls = 7;
    m_prompts.openNames << path(fileName);
    const QString statusBefore = panel(1);

    if (fromReport)
      m_window->guarded([this] { m_window->LoadURLsfromsavedreport1Click(); });
    else
      m_window->guarded([this] { m_window->LoadURLsfromfile1Click(); });

    QCOMPARE(m_prompts.messages.size(), 1);
    QVERIFY2(m_prompts.messages[0].contains(message), qPrintable(m_prompts.messages[0]));
    QCOMPARE(m_window->data().TotalUrls, 7);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Trelvo"));
    QCOMPARE(panel(1), statusBefore);
    QVERIFY(!m_window->controller().running());
    // The start-up table stays as it was.
    QVERIFY(results().placeholder());
  }

  void cancelledDialogsChangeNothing() {
    m_window->data().urlQueue.add("http://kept/");
    m_window->LoadURLsfromfile1Click();
    m_window->LoadURLsfromsavedreport1Click();
    m_window->OpenReport1Click();
    m_window->SaveReport1Click();
    m_window->Saveascsvfile1Click();
    m_window->SaveRedirectsasCSVfile1Click();
    m_window->SaveasHTMLreport1Click();
    QCOMPARE(m_prompts.filters.size(), 7);
    QVERIFY(m_prompts.messages.isEmpty());
    QCOMPARE(m_window->data().urlQueue.size(), size_t(1));
    QVERIFY(results().placeholder());
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files), QStringList());
  }

  void loadingAListShowsTheShareRead_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("linePattern");  // {url} stands for the line's URL
    QTest::addColumn<bool>("counted");            // whether the caption counts the URLs
    QTest::newRow("text file") << "list.txt" << QByteArray("{url}\r\n") << false;
    QTest::newRow("CSV file") << "list.csv" << QByteArray("name,{url}\r\n") << true;
  }
  void loadingAListShowsTheShareRead() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, linePattern);
    QFETCH(bool, counted);
    constexpr int kUrls = 1500;  // not 1000, the bar's scale while a list loads
    QByteArray bytes;
    for (int k = 0; k < kUrls; ++k)
      bytes += QByteArray(linePattern).replace("{url}", base() + "/u" + QByteArray::number(k));
    writeFile(fileName, bytes);
    m_prompts.openNames << path(fileName);
    // Every step shown, however fast this machine loads the list.
    m_window->setRepaintInterval(0);
    QProgressBar* bar = m_window->progressBar();
    QList<int> shown;  // the bar's values, per mille, while it showed the load
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
      if (bar->format() == QStringLiteral("Adding URLs %p%") && bar->maximum() == 1000) shown << value;
    });
    QStringList captions;
    connect(m_window.get(), &QWidget::windowTitleChanged, this, [&](const QString& title) { captions << title; });
    // What the window shows whenever its event loop turns: the list is put
    // in order after its read while the window is served, the bar saying
    // so, before the scan starts.
    QStringList servedWith;
    QTimer loopTurns;
    loopTurns.setInterval(0);
    connect(&loopTurns, &QTimer::timeout, this, [&] {
      if (!m_window->controller().running() && bar->isVisible()) servedWith << bar->format();
    });
    loopTurns.start();

    m_window->LoadURLsfromfile1Click();
    loopTurns.stop();
    QVERIFY2(servedWith.contains(QStringLiteral("Sorting URLs")), qPrintable(servedWith.join(u',')));

    QCOMPARE(m_window->data().TotalUrls, kUrls);
    QVERIFY2(!shown.isEmpty() && shown.back() == 1000, qPrintable(QDebug::toString(shown)));
    QVERIFY2(std::is_sorted(shown.begin(), shown.end()), qPrintable(QDebug::toString(shown)));
    QVERIFY2(std::any_of(shown.begin(), shown.end(), [](int value) { return value >= 10 && value <= 990; }),
             qPrintable(QDebug::toString(shown)));
    // The caption as before: the count of URLs for a CSV file, nothing for text.
    if (counted)
      QVERIFY2(captions.contains(QStringLiteral("Adding URLs to queue 1500")), qPrintable(captions.join(u',')));
    else
      QVERIFY2(captions.filter(QStringLiteral("Adding")).isEmpty(), qPrintable(captions.join(u',')));
    // The scan that follows has its own bar.
    QVERIFY(m_window->controller().running());
    QCOMPARE(bar->maximum(), kUrls);
  }

  void savedReportReopensAsTheSameGrid() {
    const QByteArray b = base();
    m_server->route("/r", ScriptedResponse::send("HTTP/1.1 301 Moved\r\nLocation: " + b + "/r1\r\n\r\n"));
    m_server->route("/r1", ScriptedResponse::send("HTTP/1.1 302 Found\r\nLocation: /r2\r\n\r\n"));
    writeFile(QStringLiteral("urls.txt"), b + "/a\r\n" + b + "/r\r\n" + b + "/c\r\n");
    m_prompts.openNames << path(QStringLiteral("urls.txt"));
    m_window->LoadURLsfromfile1Click();
    QVERIFY(waitForScanEnd());
    m_prompts.messages.clear();  // "Trelvo has finished!"
    const QStringList scanned = gridTexts();
    QCOMPARE(scanned.size(), 3);

    m_prompts.saveNames << path(QStringLiteral("scan"));
    m_window->setWindowTitle(QStringLiteral("something else"));
    m_window->SaveReport1Click();
    QCOMPARE(m_prompts.suffixes, QStringList{QStringLiteral("trelvo")});
    QCOMPARE(m_prompts.filters.last(), kReportFilter);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Trelvo"));
    // The recording prompts hand the name on as typed; the real dialog adds the suffix.
    QCOMPARE(readFile(QStringLiteral("scan")).count("\r\n"), 5 * 15);

    // A picked line and a ticked filter before the report replaces the rows.
    pickFirstLine();
    m_window->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->click();
    QVERIFY(m_window->filterBar()->state().FilterOn);
    m_prompts.openNames << path(QStringLiteral("scan"));
    m_window->OpenReport1Click();

    QVERIFY(m_prompts.messages.isEmpty());
    QCOMPARE(gridTexts(), scanned);
    QCOMPARE(panel(1), QStringLiteral("URLs: 3  Redirects: 2"));
    QCOMPARE(panel(2), QStringLiteral("Finished: 3"));
    QCOMPARE(panel(3), QStringLiteral("Status: Showing Report"));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("Label5"))->text(), QStringLiteral("3"));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("Label6"))->text(), QStringLiteral("3"));
    QCOMPARE(chain().lineCount(), 0);
    QVERIFY(m_window->rawHeaderWindow()->text().empty());
    // The picked line's URL is gone with its row: the window's own caption.
    QCOMPARE(m_window->rawHeaderWindow()->windowTitle(), QStringLiteral("Raw Header"));
    QVERIFY(!m_window->filterBar()->state().FilterOn);

    // The redirected line shows its whole chain again.
    for (int line = 0; line < results().rowCount(); ++line) {
      if (!results().index(line, 0).data().toString().endsWith(QLatin1String("/r"))) continue;
      m_window->resultsGrid()->setCurrentIndex(results().index(line, 0));
      QCOMPARE(chain().lineCount(), 3);
    }
  }

  void damagedReportKeepsTheRowsReadBeforeTheBadLine() {
    writeReport(QStringLiteral("good.trelvo"), SampleRows());
    m_prompts.openNames << path(QStringLiteral("good.trelvo"));
    m_window->OpenReport1Click();
    pickFirstLine();
    QVERIFY(!m_window->rawHeaderWindow()->text().empty());
    const QString status = panel(3);

    // Row 4's status code line (the fifth row's tenth line) is no number.
    QList<QByteArray> lines = readFile(QStringLiteral("good.trelvo")).split('\n');
    lines[4 * 15 + 9] = "abc\r";
    writeFile(QStringLiteral("bad.trelvo"), lines.join('\n'));
    m_prompts.openNames << path(QStringLiteral("bad.trelvo"));
    m_window->guarded([this] { m_window->OpenReport1Click(); });

    QCOMPARE(m_prompts.messages,
             QStringList{QStringLiteral("Could not convert variant of type (String) into type (Boolean)")});
    QCOMPARE(m_window->data().resultRows.RowCount(), 4);
    QCOMPARE(results().lineCount(), 2);  // the origins among the four rows
    QCOMPARE(chain().lineCount(), 0);
    QVERIFY(m_window->rawHeaderWindow()->text().empty());
    QCOMPARE(panel(3), status);
  }

  void redirectsTextWithoutDigitsStopsBeforeTheStatusBar() {
    std::vector<trow> rows = SampleRows();
    rows[0].redirects = "Loop";
    writeReport(QStringLiteral("loop.trelvo"), rows);
    m_prompts.openNames << path(QStringLiteral("loop.trelvo"));
    m_window->guarded([this] { m_window->OpenReport1Click(); });

    QCOMPARE(m_prompts.messages, QStringList{QStringLiteral("'' is not a valid integer value")});
    QCOMPARE(results().lineCount(), 3);
    QCOMPARE(panel(3), QStringLiteral("Status:"));
  }

  void csvExportsWriteTheGridAsShown() {
    writeReport(QStringLiteral("sample.trelvo"), SampleRows());
    m_prompts.openNames << path(QStringLiteral("sample.trelvo"));
    m_window->OpenReport1Click();
    // URL descending: /r, /c"q, /a; the inverted filter on "2" hides the 200.
    results().sortLines(0, false);
    results().ApplyFilter(FilterState{3, true, true, "2"});
    QStringList titles;
    connect(m_window.get(), &QWidget::windowTitleChanged, this, [&](const QString& title) { titles << title; });

    m_prompts.saveNames << path(QStringLiteral("results.csv")) << path(QStringLiteral("redirects.csv"));
    m_window->Saveascsvfile1Click();
    pickFirstLine();
    m_window->SaveRedirectsasCSVfile1Click();

    QVERIFY(m_prompts.messages.isEmpty());
    QCOMPARE(m_prompts.filters, (QStringList{kReportFilter, kCsvFilter, kCsvFilter}));
    QCOMPARE(m_prompts.suffixes, (QStringList{QStringLiteral("csv"), QStringLiteral("csv")}));
    QCOMPARE(readFile(QStringLiteral("results.csv")),
             QByteArray("\"URL\",\"Response\",\"Type\",\"Status Code\",\"Reason\",\"Size\",\"Final URL\",\"Redirects\","
                        "\"Host\",\"Document\",\"Protocol\",\"\",\"Header\"\r\n"
                        "\"http://h/r\",\"0.25\",\"text/html\",\"301\",\"Moved Permanently\",\"512\",\"http://h/r2\","
                        "\"2 \",\"127.0.0.1\",\"/r\",\"http\",\"\",\"HTTP/1.1 301 Moved\nX-List: a, b\n\"\r\n"
                        "\"http://h/c\"\"q\",\"0.25\",\"text/html\",\"404\",\"Moved Permanently\",\"512\",\"Original\","
                        "\"0\",\"127.0.0.1\",\"/c\"\"q\",\"http\",\"\",\"HTTP/1.1 200 OK\r\n\"\r\n"));
    QCOMPARE(readFile(QStringLiteral("redirects.csv")),
             QByteArray("\"URL\",\"Response\",\"Type\",\"Status Code\",\"Reason\",\"Size\",\"Next URL\",\"\","
                        "\"Host\",\"Document\",\"Protocol\",\"Chain ID\",\"Header\"\r\n"
                        "\"http://h/r\",\"0.25\",\"text/html\",\"301\",\"Moved Permanently\",\"512\",\"http://h/r1\","
                        "\"\",\"127.0.0.1\",\"/r\",\"http\",\"2\",\"HTTP/1.1 301 Moved\nX-List: a, b\n\"\r\n"
                        "\"http://h/r1\",\"0.25\",\"text/html\",\"301\",\"Moved Permanently\",\"512\",\"http://h/r2\","
                        "\"\",\"127.0.0.1\",\"/r1\",\"http\",\"2\",\"HTTP/1.1 200 OK\r\n\"\r\n"
                        "\"http://h/r2\",\"0.25\",\"text/html\",\"200\",\"OK\",\"512\",\"\","
                        "\"\",\"127.0.0.1\",\"/r2\",\"http\",\"2\",\"HTTP/1.1 200 OK\r\n\"\r\n"));
    QCOMPARE(chain().lineCount(), 0);
    QVERIFY(titles.contains(QStringLiteral("Writing to file...")));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Trelvo"));
  }

  void htmlReportHoldsTheLinesAsShown() {
    writeReport(QStringLiteral("sample.trelvo"), SampleRows());
    m_prompts.openNames << path(QStringLiteral("sample.trelvo"));
    m_window->OpenReport1Click();
    results().sortLines(0, false);
    results().ApplyFilter(FilterState{3, true, true, "2"});
    QStringList titles;
    connect(m_window.get(), &QWidget::windowTitleChanged, this, [&](const QString& title) { titles << title; });

    m_prompts.saveNames << path(QStringLiteral("report.html"));
    m_window->SaveasHTMLreport1Click();

    QVERIFY(m_prompts.messages.isEmpty());
    QCOMPARE(m_prompts.filters, (QStringList{kReportFilter, QStringLiteral("HTML file (*.html)")}));
    QCOMPARE(m_prompts.suffixes, QStringList{QStringLiteral("html")});
    const QByteArray page = readFile(QStringLiteral("report.html"));
    QVERIFY(page.startsWith("<!DOCTYPE html>"));
    // The settings of now are not those of the report's scan.
    QVERIFY(page.contains("Opened from the report sample.trelvo, which does not record the settings of its scan"));
    QVERIFY(!page.contains(QByteArray::fromStdString(m_window->settings().SettingsSummary)));
    // The visible lines in the grid's order; the hidden 200 is left out.
    const qsizetype moved = page.indexOf("\n[\"http://h/r\",301,");
    const qsizetype quoted = page.indexOf("\n[\"http://h/c\\\"q\",404,");
    QVERIFY(moved > 0);
    QVERIFY(quoted > moved);
    QVERIFY(!page.contains("http://h/a"));
    // The chain behind /r with its three rows.
    QVERIFY(page.contains("\"chains\":[\n[[\"http://h/r\",301,"));
    QVERIFY(page.contains(",[\"http://h/r2\",200,"));
    QVERIFY(titles.contains(QStringLiteral("Writing rows 2")));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Trelvo"));
  }

  void htmlReportCarriesTheSettingsOfTheScanAndRefusesAFileThatIsNoReport() {
    writeFile(QStringLiteral("list.txt"), base() + "/a\r\n" + base() + "/b\r\n");
    m_prompts.openNames << path(QStringLiteral("list.txt"));
    m_window->LoadURLsfromfile1Click();
    QVERIFY(waitForScanEnd());
    m_prompts.messages.clear();  // "Trelvo has finished!"
    const std::string scanSettings = m_window->settings().SettingsSummary;
    // Options changed after the scan: the page still tells the scan's.
    m_window->settings().SettingsSummary = "Using 7 streams; changed after the scan";

    // A file that is no report, opened: refused with its line, and the
    // scan's lines and settings stay.
    writeFile(QStringLiteral("noise.trelvo"), QByteArray("http://h/a\r\nHTTP/1.1 200\0 OK\r\n", 30));
    m_prompts.openNames << path(QStringLiteral("noise.trelvo"));
    m_window->guarded([this] { m_window->OpenReport1Click(); });
    QVERIFY2(m_prompts.messages.size() == 1, qPrintable(m_prompts.messages.join(QLatin1Char('\n'))));
    QVERIFY2(m_prompts.messages[0].contains(QStringLiteral("line 2 holds a zero byte")), qPrintable(m_prompts.messages[0]));
    QCOMPARE(results().lineCount(), 2);

    m_prompts.saveNames << path(QStringLiteral("scan.html"));
    m_window->SaveasHTMLreport1Click();
    const QByteArray page = readFile(QStringLiteral("scan.html"));
    std::string line = "<p class=\"meta\" id=\"settings\">";
    appendHtmlText(line, scanSettings);
    QVERIFY(page.contains(QByteArray::fromStdString(line + "</p>")));
    QVERIFY(!page.contains("changed after the scan"));
  }

  void placeholderGridExportsTheHeaderLineOnly() {
    m_prompts.saveNames << path(QStringLiteral("empty.csv"));
    m_window->Saveascsvfile1Click();
    QCOMPARE(readFile(QStringLiteral("empty.csv")).count("\r\n"), 1);
  }

  void optionsFromTheMenuUpdateTheStatusBarAndRestoreTheFilterBar() {
    OptionsDialog* options = m_window->optionsDialog();
    QTimer::singleShot(0, this, [options] {
      options->speedList()->setCurrentIndex(options->speedList()->findText(QStringLiteral("Use 125 streams")));
      options->okButton()->click();
    });
    m_window->HTTPSettings1Click();
    QVERIFY(panel(4).startsWith(QStringLiteral("Using 125 streams; ")));
    QCOMPARE(m_window->settings().StreamCount, 125);
    QVERIFY(readFile(QStringLiteral("settings.dat")).startsWith("15\r\n"));

    // The filter bar's unsaved choice and text go back to what was saved.
    auto* choices = m_window->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    auto* text = m_window->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    m_window->filterBar()->pickChoice(1);
    text->setText(QStringLiteral("unsaved"));
    QTimer::singleShot(0, this, [options] { options->cancelButton()->click(); });
    m_window->HTTPSettings1Click();
    QCOMPARE(choices->currentIndex(), 0);
    QCOMPARE(text->text(), QString());
    QVERIFY(m_prompts.messages.isEmpty());
  }

  void connectionsFromTheMenuUpdateTheStatusBarAndReachTheScan() {
    ConnectionsDialog* connections = m_window->connectionsDialog();
    QTimer::singleShot(0, this, [connections] {
      connections->keepConnectionsBox()->setChecked(true);
      connections->perHostBox()->setValue(8);
      connections->okButton()->click();
    });
    m_window->Connections1Click();
    QVERIFY(panel(4).endsWith(QStringLiteral("; Keep-alive; 8/host; ")));
    QVERIFY(readFile(QStringLiteral("connections.dat")).startsWith("keepConnections=1\r\nperHostConnections=8\r\n"));
    const ScanOptions options = scanOptionsFrom(m_window->settings());
    QVERIFY(options.keepConnections);
    QCOMPARE(options.perHostConnections, 8);

    // Options' Cancel reads every file again: the dialog shows what is stored.
    connections->perHostBox()->setValue(3);
    QTimer::singleShot(0, this, [this] { m_window->optionsDialog()->cancelButton()->click(); });
    m_window->HTTPSettings1Click();
    QCOMPARE(connections->perHostBox()->value(), 8);
  }

  void aProxyPasswordNoSecretStoreHasIsAskedWhenAScanStartsAndKeptForTheSession() {
    // No secret store answers in the tests (D-Bus points nowhere), as on a
    // machine without one. The fixture server stands in for the proxy too.
    const QString proxy = QStringLiteral("http://bob@127.0.0.1:%1").arg(m_server->port());
    Settings& settings = m_window->settings();
    settings.proxyMode = kThisProxy;
    settings.proxyUrl = proxy.toStdString();
    writeFile(QStringLiteral("list.txt"), base() + "/a\r\n");
    QAction* load = m_window->findChild<QAction*>(QStringLiteral("LoadURLsfromfile1"));

    // Cancelled: no scan, and the user is told why.
    m_prompts.openNames << path(QStringLiteral("list.txt"));
    load->trigger();
    QCOMPARE(m_prompts.passwordQuestions,
             QStringList{QStringLiteral("The password of the proxy %1 (kept until Trelvo closes):").arg(proxy)});
    QCOMPARE(m_prompts.messages,
             QStringList{QStringLiteral("The scan did not start: no password was given for the proxy %1").arg(proxy)});
    QVERIFY(!m_window->controller().running());
    QVERIFY(m_server->requests().empty());

    // Given: the scan starts with it in its options, percent-encoded.
    m_prompts.passwords << QStringLiteral("pa ss@1");
    m_prompts.openNames << path(QStringLiteral("list.txt"));
    load->trigger();
    QCOMPARE(m_prompts.passwordQuestions.size(), 2);
    QVERIFY(m_window->controller().running());
    QCOMPARE(QString::fromStdString(m_window->scanOptions().proxyUrl),
             QStringLiteral("http://bob:pa%20ss%401@127.0.0.1:%1").arg(m_server->port()));
    QVERIFY(waitForScanEnd());

    // The next scan of the session is not asked again; the settings files
    // the close writes and the report never hold the password.
    m_prompts.openNames << path(QStringLiteral("list.txt"));
    load->trigger();
    QCOMPARE(m_prompts.passwordQuestions.size(), 2);
    QVERIFY(waitForScanEnd());
    m_prompts.saveNames << path(QStringLiteral("scan.trelvo"));
    m_window->SaveReport1Click();
    m_window->close();
    for (const QString& name : QDir(m_folder->path()).entryList(QDir::Files)) {
      QFile file(path(name));
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray bytes = file.readAll();
      QVERIFY2(!bytes.contains("pa ss@1") && !bytes.contains("pa%20ss%401"), qPrintable(name));
    }
  }

  void helpCommandsOpenTheirPages() {
    QList<QUrl> opened;
    setPageOpener([&](const QUrl& url) { opened << url; });
    m_window->Howtoguide1Click();
    m_window->Contact1Click();
    setPageOpener([](const QUrl&) { QFAIL("a page opened outside a test that expects it"); });
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened[0].isLocalFile());
    QVERIFY2(QFile::exists(opened[0].toLocalFile()), qPrintable(opened[0].toLocalFile()));
    QVERIFY(opened[1].toString().startsWith(QStringLiteral("https://trelvo.example/")));

    AboutDialog* about = m_window->aboutDialog();
    QCOMPARE(about->settingsLabel()->toolTip(),
             QStringLiteral("Settings: ") + QDir::toNativeSeparators(m_window->ProgramFolder()));
    QTimer::singleShot(0, this, [about] { QTest::keyClick(about->okButton(), Qt::Key_Space); });
    m_window->About2Click();
    QVERIFY(!about->isVisible());
  }
};

QTEST_MAIN(MainWindowCommandsTest)
#include "main_window_commands_test.moc"
