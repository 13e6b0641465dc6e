// The window's pictures of a scan, driven as a user would on the offscreen
// platform against a fixture server on 127.0.0.1: the progress bar, the
// Summary panel with its clickable bars, and the View menu's memory.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <memory>

#include "base/text_utils.h"
#include "results/results_model.h"
#include "scan/scan_controller.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"
#include "settings/settings_files.h"
#include "testing/fixture_server.h"
#include "testing/test_ca.h"
#include "testing/wait_for.h"
#include "views/filter_bar.h"
#include "views/results_grid.h"
#include "views/summary_panel.h"

namespace {

// Only the status line and the closing blank line get their CR LF here, so a non-empty `fields`
// must end each of its own lines with one. With the default, "410 Gone" gives the status line
// followed directly by the blank line.
QByteArray Reply(const char* status, const char* fields = "") {
  return QByteArray("HTTP/1.1 ") + status + "\r\n" + fields + "\r\n";
}

}  // namespace

// Each test builds its own window over a folder and prompts that init() has just replaced, while
// one fixture server answers for the whole run. Many controls are found by object name, so the
// names in the strings are something the tests depend on. After a filter change visibleLineCount()
// is compared at once, but the Summary's figures are awaited with waitFor because they may follow
// later.
class MainWindowViewTest : public QObject {
  Q_OBJECT

 private:
  // Empty callbacks take the place of the process ender and the instance starter, so whatever the
  // window does through them has no effect on the test run. They are set before show(), ahead of
  // any action a test triggers.
  std::unique_ptr<MainWindow> makeWindow() {
    auto window = std::make_unique<MainWindow>(m_prompts, m_folder->path());
    window->setProcessEnder([] {});
    window->setInstanceStarter([] {});
    window->show();
    return window;
  }
  // findChild gives null for an unknown name and callers use the result at once, so a renamed
  // action crashes the test instead of failing a check.
  QAction* action(MainWindow& window, const char* name) { return window.findChild<QAction*>(QString::fromUtf8(name)); }
  // Feeds the scan the way a user would: URLs on the clipboard, one per CR LF ended line, then the
  // menu action. Old messages are dropped before the trigger, since otherwise finished() would
  // still see the end of an earlier scan in the same window.
  void startScan(MainWindow& window, const std::vector<const char*>& paths) {
    QString text;
    for (const char* path : paths) text += QString::fromStdString(m_server.url(path)) + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
    m_prompts.messages.clear();
    action(window, "LoadURLsfromclipboard1")->trigger();
  }
  // Needs the exact message text, and stays true until the recorded messages are cleared, so a new
  // scan must clear them first.
  bool finished() { return m_prompts.messages.contains(QStringLiteral("Trelvo has finished!")); }
  // The panel's bar of that chart and index.
  const SummaryBar& bar(MainWindow& window, SummaryChart chart, int index) {
    // The result refers to an entry of the charts' own list, so callers take its rect or figure at
    // once and look the bar up again after the panel has changed.
    for (const SummaryBar& b : window.summaryPanel()->charts()->bars())
      if (b.chart == chart && b.index == index) return b;
    // Aborts the whole run, which is why no return value is needed for a bar that does not exist.
    qFatal("no such bar");
  }
  // Returns a copy and searches anew on each call, so it can be polled inside waitFor while the
  // panel recounts.
  QString figure(MainWindow& window, SummaryChart chart, int index) { return bar(window, chart, index).figure; }

  // A QTemporaryDir removes its directory when destroyed, so replacing it also clears away the
  // previous test's settings and reports.
  std::unique_ptr<QTemporaryDir> m_folder;
  // Works in both directions: tests queue file names in openNames and saveNames before triggering
  // an action, and read what the window reported from messages.
  RecordingPrompts m_prompts;
  FixtureServer m_server;

 private slots:
  // Qt Test runs this once, before the first test. The application object already exists by then
  // and on Unix has taken over the environment's locale, so "C" has to be set here to put the
  // decimal point back.
  void initTestCase() {
    std::setlocale(LC_ALL, "C");
    initTextTables();
    QCoreApplication::setApplicationName(QStringLiteral("Trelvo"));
    m_server.route("/a", ScriptedResponse::send(Reply("200 OK", "Content-Length: 0\r\n")));
    m_server.route("/a3", ScriptedResponse::send(Reply("200 OK", "Content-Length: 0\r\n")));
    m_server.route("/b", ScriptedResponse::send(Reply("404 Not Found")));
    m_server.route("/b2", ScriptedResponse::send(Reply("410 Gone")));
    m_server.route("/c", ScriptedResponse::send(Reply("500 Internal Server Error")));
    // One hop: /r1 leads to /a2, which answers 200. The origin URL still counts as a redirect in
    // the Summary, with a chain length of 1.
    m_server.route("/r1", ScriptedResponse::send(Reply("301 Moved", "Location: /a2\r\n")));
    m_server.route("/a2", ScriptedResponse::send(Reply("200 OK")));
    // These two point at each other, so the chain has no natural end and the scan itself has to
    // stop following it; the result is the line marked "Loop".
    m_server.route("/l1", ScriptedResponse::send(Reply("302 Found", "Location: /l2\r\n")));
    m_server.route("/l2", ScriptedResponse::send(Reply("302 Found", "Location: /l1\r\n")));
    m_server.route("/hang", ScriptedResponse::silent());
    // Four digits that start with "2", to tell a filter on the status class from one on the
    // leading character.
    m_server.route("/odd", ScriptedResponse::send(Reply("2000 Odd")));
    QVERIFY(m_server.start());
  }
  // Runs before every test. The previous test's window was a local and is already gone, so nothing
  // still uses the folder and prompts replaced here.
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_prompts = RecordingPrompts();
  }

  void progressBarShowsWhileScanningOnly() {
    auto window = makeWindow();
    QProgressBar* progress = window->progressBar();
    QVERIFY(!progress->isVisible());
    // One URL never answers, so the scan is still running to be looked at.
    startScan(*window, {"/a", "/b", "/r1", "/hang"});
    // Checked without waiting: the scan is already running when the action's trigger() returns.
    QVERIFY(window->controller().running());
    QVERIFY(progress->isVisible());
    QCOMPARE(progress->maximum(), 4);
    // Three origin URLs finished; the redirect hop does not move the total.
    QVERIFY(waitFor([&] { return progress->value() == 3; }));
    // The rate varies from run to run, so only the counts in front of it and its unit are
    // compared.
    QVERIFY2(progress->format().startsWith(QStringLiteral("3 / 4 \u00b7 ")), qPrintable(progress->format()));
    QVERIFY(progress->format().contains(QStringLiteral(" req/s")));
    // The hanging URL would keep the scan open, so it is ended by hand; the bar must be gone as
    // soon as the call returns. The second scan below covers the other way out, a normal finish.
    window->controller().AbortScan();
    QVERIFY(!progress->isVisible());

    startScan(*window, {"/a", "/b"});
    QVERIFY(waitFor([&] { return finished(); }));
    QVERIFY(!progress->isVisible());
  }

  void tlsFactsShowAsColumnsAFilterChoiceAndTheExpiringCertificates() {
    TestCa ca;
    ServerCertificate certificate;
    // The extra half day keeps the whole-day count steady. 475,200 seconds are 5.5 days, which
    // still gives 5 after the test has used up some seconds; exactly 5 days would already have
    // dropped to 4.
    certificate.validSeconds = 5 * 24 * 3600 + 12 * 3600;  // five and a half days
    FixtureServer tls;
    tls.useTls(ca.issue(certificate));
    // No routes are set on this server, so the default response is what answers "/s".
    tls.setDefaultResponse(ScriptedResponse::send(Reply("200 OK")));
    QVERIFY(tls.start());
    QFile file(m_folder->filePath(QString::fromUtf8(kConnectionsFileName)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("tlsFacts=1\r\n");
    // QFile buffers its writes, so the file must be closed before the window is built over the
    // same folder.
    file.close();
    auto window = makeWindow();
    action(*window, "Summary1")->trigger();
    // The certificate comes from an authority made for this test, which no system store knows. The
    // scan's TLS context must therefore be given it before the scan starts.
    window->controller().sslContext().addCaCertificates({ca.certificate()});
    QTableWidget* expiring = window->summaryPanel()->expiringCertificates();
    QVERIFY(!expiring->isVisibleTo(window.get()));
    QAbstractItemModel* model = window->resultsGrid()->model();
    // The setting alone adds no columns; they are expected only once there are scan results with
    // facts.
    QCOMPARE(model->columnCount(), int(kColumnCount));
    auto* choices = window->filterBar()->findChild<QComboBox*>();
    QCOMPARE(choices->count(), 13);

    // One https and one http line, so the results hold a line with facts beside one without.
    // startScan() only builds URLs of m_server, so its steps are repeated here by hand.
    QGuiApplication::clipboard()->setText(QString::fromStdString(tls.url("/s", "localhost") + "\r\n" +
                                                                 m_server.url("/a") + "\r\n"));
    m_prompts.messages.clear();
    action(*window, "LoadURLsfromclipboard1")->trigger();
    QVERIFY(waitFor([&] { return finished(); }));
    QCOMPARE(model->columnCount(), int(kColumnCount + kTlsColumnCount));
    QCOMPARE(model->headerData(TlsColumn::DaysLeft, Qt::Horizontal).toString(), QStringLiteral("Days left"));
    // Six entries more than the 13 before the scan. An entry's index equals its column number,
    // which is why TlsColumn values can be passed to itemText() and showOnly() alike.
    QCOMPARE(choices->count(), 19);
    QCOMPARE(choices->itemText(TlsColumn::Issuer), QStringLiteral("Certificate issuer"));
    // The finished message does not promise that the panel has been refreshed, so both its
    // visibility and its one row are awaited.
    QVERIFY(waitFor([&] { return expiring->isVisibleTo(window.get()) && expiring->rowCount() == 1; }));
    QCOMPARE(expiring->item(0, 0)->text(), QStringLiteral("localhost"));
    QCOMPARE(expiring->item(0, 2)->text(), QStringLiteral("5"));
    QCOMPARE(expiring->horizontalHeaderItem(0)->text(), QStringLiteral("Certificates expiring within 30 days"));

    // Filtering on a TLS column: the http line has no days left.
    window->filterBar()->showOnly(TlsColumn::DaysLeft, "10");
    // The https line has 5 days left and passes "10", so on this column the number works as a
    // limit and not as text to be found.
    QVERIFY(waitFor([&] { return model->rowCount() == 1; }));
    QCOMPARE(model->index(0, Column::Protocol).data().toString(), QStringLiteral("https"));

    // Saved and opened in a window whose setting is off: the report brings
    // its columns, and a report without facts takes them away.
    const QString facts = m_folder->filePath(QStringLiteral("facts.trelvo"));
    // Queued before the trigger, because the name must be ready when the save action asks for one.
    m_prompts.saveNames << facts;
    action(*window, "SaveReport1")->trigger();
    auto second = makeWindow();
    QAbstractItemModel* opened = second->resultsGrid()->model();
    m_prompts.openNames << facts;
    action(*second, "OpenReport1")->trigger();
    // The first window still filters down to one line, yet two come back: saving is not narrowed
    // by the filter.
    QCOMPARE(opened->rowCount(), 2);
    QCOMPARE(opened->columnCount(), int(kColumnCount + kTlsColumnCount));
    // Two servers answer independently, so the order of the lines is not fixed and the https one
    // has to be looked up.
    const int https = opened->index(0, Column::Protocol).data().toString() == QStringLiteral("https") ? 0 : 1;
    QCOMPARE(opened->index(https, TlsColumn::DaysLeft).data().toString(), QStringLiteral("5"));
    QCOMPARE(opened->index(https, TlsColumn::Issuer).data().toString(), QStringLiteral("CN=Trelvo Test CA,O=Trelvo tests"));
    QFile plainReport(m_folder->filePath(QStringLiteral("plain.trelvo")));
    QVERIFY(plainReport.open(QIODevice::WriteOnly));
    // One complete result line with no <tlsfacts> block after it, which is what makes the extra
    // columns go away.
    plainReport.write("http://x/\r\nHTTP/1.1 200 OK<headerline>\r\nOK\r\n\r\nOriginal\r\n\r\nx\r\n/\r\nhttp\r\n"
                      "200\r\n-1\r\n1\r\n0\r\n0.1\r\nFalse\r\n");
    plainReport.close();
    m_prompts.openNames << plainReport.fileName();
    action(*second, "OpenReport1")->trigger();
    QCOMPARE(opened->rowCount(), 1);
    QCOMPARE(opened->columnCount(), int(kColumnCount));
  }

  void aReportWithPageSignalsBringsItsColumnsFilterChoicesAndSummaryLines() {
    auto window = makeWindow();
    action(*window, "Summary1")->trigger();
    QAbstractItemModel* model = window->resultsGrid()->model();
    auto* choices = window->filterBar()->findChild<QComboBox*>();
    const auto writeReport = [&](const char* name, const std::string& trailer) {
      QFile file(m_folder->filePath(QString::fromUtf8(name)));
      if (!file.open(QIODevice::WriteOnly)) return QString();
      for (const char* url : {"http://x/", "http://y/"})
        file.write(QByteArray(url) + "\r\nHTTP/1.1 200 OK<headerline>\r\nOK\r\n\r\nOriginal\r\n\r\n" + url[7] +
                   "\r\n/\r\nhttp\r\n200\r\n-1\r\n" + (url[7] == 'x' ? "1" : "2") + "\r\n0\r\n0.1\r\nFalse\r\n");
      file.write(QByteArray::fromStdString(trailer));
      return file.fileName();
    };
    // The adjacent literals join into one text line holding six tab-separated fields per result.
    // For x these include the canonical address, "noindex" and the title; for y the redirect type
    // "meta refresh" and the title, with canonical and robots left empty.
    m_prompts.openNames << writeReport("page.trelvo",
                                       "<pagesignals>\r\n0\t\t1\thttp://x/other\tnoindex\tX page\t"
                                       "1\tmeta refresh\t1\t\t\tY page\r\n");
    action(*window, "OpenReport1")->trigger();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->columnCount(), int(kColumnCount + kPageColumnCount));
    QCOMPARE(model->headerData(kColumnCount, Qt::Horizontal).toString(), QStringLiteral("Canonical"));
    QCOMPARE(model->headerData(kColumnCount + 3, Qt::Horizontal).toString(), QStringLiteral("Redirect type"));
    QCOMPARE(model->index(0, kColumnCount + 2).data().toString(), QStringLiteral("X page"));
    QCOMPARE(model->index(1, kColumnCount + 3).data().toString(), QStringLiteral("meta refresh"));
    // Four page columns on top of the 13 fixed choices. The TLS columns would take the same
    // indexes from 13 upward, so an index alone does not say which column is meant.
    QCOMPARE(choices->count(), 17);
    QCOMPARE(choices->itemText(14), QStringLiteral("Robots"));
    // Read without waiting, unlike after a scan: the charts are up to date when the open action
    // returns.
    const auto& titles = window->summaryPanel()->charts()->titles();
    QVERIFY(std::find(titles.begin(), titles.end(), QStringLiteral("Page signals")) != titles.end());
    QStringList figures;
    for (const SummaryBar& bar : window->summaryPanel()->charts()->bars())
      if (bar.chart == SummaryChart::PageSignals) figures << bar.caption + QStringLiteral(": ") + bar.figure;
    // Each signal occurs on one of the two lines, hence 50.0%. The empty canonical field of y adds
    // nothing to "canonical elsewhere".
    QCOMPARE(figures, (QStringList{QStringLiteral("noindex: 1 (50.0%)"), QStringLiteral("canonical elsewhere: 1 (50.0%)"),
                                   QStringLiteral("meta refresh: 1 (50.0%)")}));

    // Filtering on a page column.
    window->filterBar()->showOnly(14, "NOINDEX");
    // The report holds "noindex" in small letters, so the match ignores case.
    QVERIFY(waitFor([&] { return model->rowCount() == 1; }));
    QCOMPARE(model->index(0, Column::Url).data().toString(), QStringLiteral("http://x/"));

    // A report with TLS facts instead: its column at that place is another,
    // so the filter goes rather than test Cipher for "NOINDEX".
    m_prompts.openNames << writeReport("tls.trelvo", "<tlsfacts>\r\nTLSv1.3\tc\tCN=X\t5\t1\t2\r\n0:0\r\n");
    action(*window, "OpenReport1")->trigger();
    QCOMPARE(model->columnCount(), int(kColumnCount + kTlsColumnCount));
    QCOMPARE(choices->count(), 19);
    // Choice 0 is the state without a filter, and both lines showing again confirms that nothing
    // is still being tested.
    QCOMPARE(window->filterBar()->choice(), 0);
    QCOMPARE(model->rowCount(), 2);

    // A report without them takes the columns, the choice and the Summary
    // lines away.
    window->filterBar()->showOnly(14, "NOINDEX");
    // Under the TLS report choice 14 is one of the extra columns. Opening a report without extras
    // removes that column while it is being filtered on, so the choice has to fall back to 0.
    m_prompts.openNames << writeReport("plain.trelvo", "");
    action(*window, "OpenReport1")->trigger();
    QCOMPARE(model->columnCount(), int(kColumnCount));
    QCOMPARE(choices->count(), 13);
    QCOMPARE(window->filterBar()->choice(), 0);
    QCOMPARE(model->rowCount(), 2);
    const auto& plainTitles = window->summaryPanel()->charts()->titles();
    QVERIFY(std::find(plainTitles.begin(), plainTitles.end(), QStringLiteral("Page signals")) == plainTitles.end());
  }

  void summaryShowsTheVisibleLinesAndUpdatesWithTheFilter() {
    auto window = makeWindow();
    action(*window, "Summary1")->trigger();
    QVERIFY(window->summaryDock()->isVisible());
    startScan(*window, {"/a", "/a3", "/b", "/b2", "/c", "/r1", "/l1"});
    QVERIFY(waitFor([&] { return finished(); }));
    // The heading is awaited before any figure is read, as the panel may still be catching up with
    // the last results.
    QVERIFY(waitFor([&] { return window->summaryPanel()->charts()->titles().front() == "Origin URLs by status (7)"; }));
    // Shares are out of the 7 origin URLs: 2/7 is 28.6%, 1/7 is 14.3% and 5/7 is 71.4%. /r1 and
    // /l1 count as redirects by their first answer. Chain index 0 holds the five direct answers, 1
    // holds /r1, and 4 is the loop bar with /l1.
    const struct {
      SummaryChart chart;
      int index;
      const char* figure;
    } cases[] = {
        {SummaryChart::StatusClass, int(StatusClass::Success), "2 (28.6%)"},
        {SummaryChart::StatusClass, int(StatusClass::Redirect), "2 (28.6%)"},
        {SummaryChart::StatusClass, int(StatusClass::ClientError), "2 (28.6%)"},
        {SummaryChart::StatusClass, int(StatusClass::ServerError), "1 (14.3%)"},
        {SummaryChart::StatusClass, int(StatusClass::Failed), "0 (0.0%)"},
        {SummaryChart::ChainLength, 0, "5 (71.4%)"},
        {SummaryChart::ChainLength, 1, "1 (14.3%)"},
        {SummaryChart::ChainLength, 4, "1 (14.3%)"},
        {SummaryChart::ResponseTime, 0, "7 (100.0%)"},  // local answers come fast
    };
    for (const auto& c : cases) QCOMPARE(figure(*window, c.chart, c.index), QString::fromUtf8(c.figure));
    // Only the start is fixed: the median of local answers lies below one second but differs
    // between runs.
    QVERIFY2(window->summaryPanel()->charts()->timesNote().startsWith(QStringLiteral("median 0.")),
             qPrintable(window->summaryPanel()->charts()->timesNote()));
    // One host: it is the slowest and the one with failures (404, 410, 500).
    QTableWidget* failing = window->summaryPanel()->failingHosts();
    QCOMPARE(failing->rowCount(), 1);
    QCOMPARE(failing->item(0, 0)->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(failing->item(0, 1)->text(), QStringLiteral("3"));
    QCOMPARE(window->summaryPanel()->slowestHosts()->item(0, 2)->text(), QStringLiteral("7"));

    // A click on the 4xx bar: the filter bar shows the 4xx lines, the panel
    // then counts only them.
    QTest::mouseClick(window->summaryPanel()->charts(), Qt::LeftButton, {},
                      bar(*window, SummaryChart::StatusClass, int(StatusClass::ClientError)).rect.center());
    FilterBar* filter = window->filterBar();
    QCOMPARE(QString::fromStdString(filterChoiceCaption(filter->choice())), QStringLiteral("Status Code"));
    QCOMPARE(filter->text(), "4");
    QVERIFY(window->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
    QCOMPARE(window->resultsGrid()->resultsModel().visibleLineCount(), 2);
    // The panel now counts the two filtered lines only, so the same bar goes from 2 of 7 to 2 of
    // 2.
    QVERIFY(waitFor([&] { return figure(*window, SummaryChart::StatusClass, int(StatusClass::ClientError)) == "2 (100.0%)"; }));

    // The loop bar: "Redirects" holding "Loop".
    QTest::mouseClick(window->summaryPanel()->charts(), Qt::LeftButton, {},
                      bar(*window, SummaryChart::ChainLength, 4).rect.center());
    QCOMPARE(QString::fromStdString(filterChoiceCaption(filter->choice())), QStringLiteral("Redirects"));
    QCOMPARE(filter->text(), "Loop");
    // The 4xx filter was still on when the loop bar was clicked, and /l1 is not a 4xx line. One
    // visible line therefore shows that a click replaces the filter instead of narrowing it.
    QCOMPARE(window->resultsGrid()->resultsModel().visibleLineCount(), 1);

    // A bar no filter can express changes nothing.
    QTest::mouseClick(window->summaryPanel()->charts(), Qt::LeftButton, {},
                      bar(*window, SummaryChart::ResponseTime, 0).rect.center());
    QCOMPARE(filter->text(), "Loop");
    QCOMPARE(window->resultsGrid()->resultsModel().visibleLineCount(), 1);
  }

  // A status bar's click shows the lines the bar counts: a status 2000
  // begins with "2" but the panel counts it as "Other", so 2xx leaves it out.
  void statusBarShowsTheLinesItCounts() {
    auto window = makeWindow();
    action(*window, "Summary1")->trigger();
    startScan(*window, {"/a", "/a3", "/odd", "/b"});
    QVERIFY(waitFor([&] { return finished(); }));
    // One of four lines is "Other". Waiting for it also makes sure the bars are those of the
    // finished scan before one of their rects is clicked.
    QVERIFY(waitFor([&] { return figure(*window, SummaryChart::StatusClass, int(StatusClass::Other)) == "1 (25.0%)"; }));
    const ResultsModel& lines = window->resultsGrid()->resultsModel();
    QTest::mouseClick(window->summaryPanel()->charts(), Qt::LeftButton, {},
                      bar(*window, SummaryChart::StatusClass, int(StatusClass::Success)).rect.center());
    QCOMPARE(window->filterBar()->text(), "2");
    // The filter text is "2", yet the 2000 line stays out: after a bar click the filter goes by
    // status class, so only /a and /a3 remain.
    QCOMPARE(lines.visibleLineCount(), 2);
    // lines() also holds hidden lines, each with its flag and an index into resultRows, so the
    // 2000 line can be found although the grid does not show it.
    for (const GridLine& line : lines.lines())
      if (window->data().resultRows[line.row].statusCode == 2000) QVERIFY(!line.visible);
    QVERIFY(waitFor([&] { return figure(*window, SummaryChart::StatusClass, int(StatusClass::Success)) == "2 (100.0%)"; }));
    // Inverted, the bar's lines are hidden and the 2000 one comes back.
    window->findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->click();
    // Now the two visible lines are the 2000 and the 404.
    QCOMPARE(lines.visibleLineCount(), 2);
    // The user's own "2" is a text again: every code that begins with it.
    window->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->click();
    auto* text = window->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    // Clearing and typing real keys sends the change through the edit box as a user's input, which
    // ends the special meaning the bar click gave to the same "2".
    text->clear();
    QTest::keyClicks(text, QStringLiteral("2"));
    // 200, 200 and 2000 begin with "2" and 404 does not, so there is one line more than after the
    // bar click.
    QCOMPARE(lines.visibleLineCount(), 3);
  }

  void toolBarControlsNeverLieOverOneAnother() {
    auto window = makeWindow();
    window->setWindowState(Qt::WindowNoState);
    // Counts as wide as a big list's, so "Total rows:" reaches far right.
    window->filterBar()->setCounts(1234567, 1234567);
    // The controls sit in different parents, so their rectangles can be compared only after
    // mapping them all to window coordinates.
    const auto place = [&](const char* name) {
      auto* widget = window->findChild<QWidget*>(QString::fromUtf8(name));
      return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    };
    const struct {
      const char* name;
      bool summary;
      int width;
    } cases[] = {
        {"wide, Summary open", true, 1500},
        {"design width, Summary open", true, 1116},
        {"narrow, Summary open", true, 700},
        {"narrow", false, 700},
        {"the narrowest the window allows", false, 200},
    };
    for (const auto& c : cases) {
      window->summaryDock()->setVisible(c.summary);
      window->resize(c.width, 756);
      // A resize may take effect only after events are processed, so the width is confirmed before
      // positions are read.
      QVERIFY(waitFor([&] { return window->width() == c.width; }));
      runEventLoopFor(20);  // the docks' and rows' layouts settle
      const QRect button = place("Button7");
      const QRect filter = place("Panel2");
      for (const char* name : {"Label3", "Label4", "Label5", "Label6", "Button1"})
        QVERIFY2(!button.intersects(place(name)), c.name);
      QVERIFY2(!button.intersects(filter), c.name);
      QVERIFY2(!place("Button1").intersects(filter), c.name);
      // Where the row fits, the button keeps its place at the right edge.
      QWidget* central = window->centralWidget();
      // QRect::right() is the last pixel inside the rectangle, hence the extra 1 beside the margin
      // of 4: in a central widget 1000 pixels wide the button must end at x 995. Where the row
      // needs more than the available width, the position is not checked.
      if (central->width() >= window->findChild<QWidget*>(QStringLiteral("Panel1"))->minimumSizeHint().width())
        QVERIFY2(button.right() == central->mapTo(window.get(), QPoint(central->width() - 1 - 4, 0)).x(), c.name);
    }
  }

  // A netbook's 1024 x 600 with the Summary open: the tool bar wraps
  // instead of running out of the window, so every control can be reached
  // and the counters show every digit.
  void toolBarFitsASmallScreenWithTheSummaryOpen() {
    auto window = makeWindow();
    window->setWindowState(Qt::WindowNoState);
    window->summaryDock()->setVisible(true);
    window->filterBar()->setCounts(141, 141);
    for (const QSize size : {QSize(1024, 600), QSize(1280, 720)}) {
      window->resize(size);
      QVERIFY(waitFor([&] { return window->size() == size; }));
      runEventLoopFor(20);
      const QString where = QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
      // Wholly inside each of its parents up to the window: nothing clips it.
      const auto fullyShown = [&](const char* name) {
        // Returns a bool because a QVERIFY inside a lambda would leave only the lambda and not the
        // test. A missing or hidden control counts as not shown.
        auto* widget = window->findChild<QWidget*>(QString::fromUtf8(name));
        if (!widget || !widget->isVisible()) return false;
        for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
          if (!parent->rect().contains(QRect(widget->mapTo(parent, QPoint(0, 0)), widget->size()))) return false;
          // The window's own rectangle has been checked by this point, so the climb can end here.
          if (parent == window.get()) break;
        }
        return true;
      };
      for (const char* name : {"Button1", "ComboBox1", "Edit1", "CheckBox1", "CheckBox2", "Label1", "Label2", "Label3",
                               "Label4", "Label5", "Label6", "Button7"})
        QVERIFY2(fullyShown(name), qPrintable(where + QStringLiteral(": ") + QString::fromUtf8(name)));
      // Each counter as wide as its whole text, also past a million.
      for (const int count : {141, 12345678}) {
        // The eight-digit count comes second, so the labels have to grow in a window that is
        // already laid out.
        window->filterBar()->setCounts(count, count);
        runEventLoopFor(20);
        for (const char* name : {"Label3", "Label4", "Label5", "Label6"}) {
          auto* label = window->findChild<QLabel*>(QString::fromUtf8(name));
          QVERIFY2(label->width() >= label->sizeHint().width() && fullyShown(name),
                   qPrintable(where + QStringLiteral(": ") + label->text()));
        }
      }
      // The grid keeps room to show lines.
      QVERIFY2(window->resultsGrid()->height() > 100, qPrintable(where));
    }
  }

  // Three windows are built in turn over the same folder, which carries the state between them.
  // The inner scopes destroy each window before the next one is built.
  void viewMenuStateSurvivesARestart() {
    {
      auto window = makeWindow();
      QAction* summary = action(*window, "Summary1");
      // Underlined S, the caption otherwise as it is.
      QCOMPARE(summary->text(), QStringLiteral("&Summary"));
      QVERIFY(summary->isCheckable() && !summary->isChecked());
      summary->trigger();
      // Moved away from where it opened, so that the next window must restore the dock's area as
      // well as its visibility.
      window->addDockWidget(Qt::LeftDockWidgetArea, window->summaryDock());
      QVERIFY(window->close());
    }
    {
      auto window = makeWindow();
      QVERIFY(action(*window, "Summary1")->isChecked());
      QVERIFY(window->summaryDock()->isVisible());
      QCOMPARE(window->dockWidgetArea(window->summaryDock()), Qt::LeftDockWidgetArea);
      action(*window, "Summary1")->trigger();
      QVERIFY(window->close());
    }
    auto window = makeWindow();
    QVERIFY(!action(*window, "Summary1")->isChecked());
    QVERIFY(!window->summaryDock()->isVisible());
    // The settings files keep their names and bytes: the panel has its own.
    QVERIFY(QFile::exists(m_folder->filePath(QStringLiteral("view.dat"))));
  }
};

QTEST_MAIN(MainWindowViewTest)
#include "main_window_view_test.moc"
