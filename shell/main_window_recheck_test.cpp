// Re-checking failed or selected URLs and comparing with a saved report, in
// the window on the offscreen platform, against a fixture server on
// 127.0.0.1 whose pages fail the first time and answer the second.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <clocale>
#include <map>
#include <memory>

#include "base/safe_write.h"
#include "base/text_utils.h"
#include "reports/report_file.h"
#include "reports/scan_compare.h"
#include "results/results_model.h"
#include "scan/scan_controller.h"
#include "shell/compare_dialog.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"
#include "testing/fixture_server.h"
#include "testing/wait_for.h"
#include "views/grid_menu.h"
#include "views/results_grid.h"

namespace {

const QString kReportFilter = QStringLiteral("Trelvo file (*.trelvo)");

// A reply that fails the first time and is laterAnswer from then on.
FixtureServer::ResponseChooser failFirst(const char* firstAnswer, const char* laterAnswer) {
  return [firstAnswer, laterAnswer, count = std::make_shared<int>(0)](const ReceivedRequest&) {
    return ScriptedResponse::send((*count)++ == 0 ? firstAnswer : laterAnswer);
  };
}

}  // namespace

class MainWindowRecheckTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> m_folder;
  RecordingPrompts m_prompts;
  std::unique_ptr<FixtureServer> m_server;
  std::unique_ptr<MainWindow> m_window;
  std::string m_refused;  // a URL on a port nothing listens on

  QString path(const QString& name) const { return m_folder->filePath(name); }
  ResultsModel& results() const { return m_window->resultsGrid()->resultsModel(); }
  ResultsModel& chain() const { return m_window->chainGrid()->resultsModel(); }
  std::string url(const char* page) const { return m_server->url(page); }
  QString panel(int i) const {
    QCoreApplication::processEvents();  // the window writes its panels once per event-loop turn
    return m_window->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i))->text();
  }
  bool waitForScanEnd() { return waitFor([this] { return !m_window->controller().running(); }, 20000); }
  int requestsOf(const char* target) const {
    return int(std::count_if(m_server->requests().begin(), m_server->requests().end(),
                             [&](const ReceivedRequest& request) { return request.target == target; }));
  }
  // The grid's lines as "URL status", in line order.
  QStringList lines() const {
    QStringList texts;
    for (const GridLine& line : results().lines()) {
      const trow& row = results().rows()[line.row];
      texts << QString::fromStdString(row.url + " " + (row.header.empty() ? "failed" : std::to_string(row.statusCode)));
    }
    return texts;
  }
  // The chain of the line showing url, as the chain pane lists it once the
  // line is picked: "URL status" a row.
  QStringList chainOf(const std::string& origin) {
    const auto& all = results().lines();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const GridLine& line) { return results().rows()[line.row].url == origin; });
    if (found == all.end()) return {QStringLiteral("<no line>")};
    m_window->resultsGrid()->setCurrentIndex(results().index(results().modelRowOf(int(found - all.begin())), 0));
    QStringList texts;
    for (const GridLine& line : chain().lines()) {
      const trow& row = chain().rows()[line.row];
      texts << QString::fromStdString(row.url + " " + std::to_string(row.statusCode));
    }
    return texts;
  }
  // Scans the list: /ok, a 503, a redirect to a 500, a 429, a 404 and a
  // refused connection, each failing page answering 200 the second time.
  void scanList() {
    QFile list(path(QStringLiteral("list.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    for (const char* page : {"/ok", "/busy", "/moved", "/limited", "/missing"}) list.write((url(page) + "\n").c_str());
    list.write((m_refused + "\n").c_str());
    list.close();
    m_prompts.openNames << list.fileName();
    m_window->LoadURLsfromfile1Click();
    QVERIFY(waitForScanEnd());
    QCOMPARE(results().lineCount(), 6);
  }

 private slots:
  void initTestCase() {
    std::setlocale(LC_ALL, "");
    initTextTables();
    QCoreApplication::setApplicationName(QStringLiteral("Trelvo"));
  }

  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_prompts = RecordingPrompts();
    m_server = std::make_unique<FixtureServer>();
    m_server->setDefaultResponse(ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    m_server->routeBy("/busy", failFirst("HTTP/1.1 503 Busy\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"));
    m_server->route("/moved", ScriptedResponse::send("HTTP/1.1 301 Moved\r\nLocation: /moved-2\r\n\r\n"));
    m_server->routeBy("/moved-2", failFirst("HTTP/1.1 500 Oops\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"));
    m_server->routeBy("/limited", failFirst("HTTP/1.1 429 Slow down\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"));
    m_server->route("/missing", ScriptedResponse::send("HTTP/1.1 404 Not Found\r\n\r\n"));
    QVERIFY(m_server->start());
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    m_refused = "http://127.0.0.1:" + std::to_string(taken.serverPort()) + "/down";
    taken.close();
    m_window = std::make_unique<MainWindow>(m_prompts, m_folder->path());
    m_window->setProcessEnder([] {});
    m_window->show();
  }

  void cleanup() {
    if (m_window->controller().running()) m_window->controller().AbortScan();
    m_window.reset();
    m_server.reset();
  }

  void theCommandsSitInTheMenusAndWaitForTheScan() {
    const auto item = [this](const char* name) { return m_window->findChild<QAction*>(QString::fromUtf8(name)); };
    QMenu* urls = m_window->menuBar()->findChild<QMenu*>(QStringLiteral("URL1"));
    QMenu* reports = m_window->menuBar()->findChild<QMenu*>(QStringLiteral("Save1"));
    QVERIFY(urls && reports);
    QVERIFY(urls->actions().contains(item("Recheckfailed1")));
    QVERIFY(urls->actions().contains(item("RecheckRateLimited1")));
    QVERIFY(reports->actions().contains(item("CompareWithReport1")));
    // Each mnemonic is one no other item of its menu has.
    for (QMenu* menu : {urls, reports}) {
      QSet<QChar> keys;
      for (QAction* action : menu->actions()) {
        const QString text = action->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= text.size()) continue;
        const QChar key = text.at(amp + 1).toLower();
        QVERIFY2(!keys.contains(key), qPrintable(text));
        keys.insert(key);
      }
    }
    // Before any results: a message, no scan.
    m_window->guarded([this] { m_window->Recheckfailed1Click(); });
    m_window->guarded([this] { m_window->CompareWithReport1Click(); });
    QCOMPARE(m_prompts.messages.size(), 2);
    QVERIFY(m_prompts.messages[0].startsWith(QStringLiteral("There are no results to re-check yet")));
    QVERIFY(m_prompts.messages[1].startsWith(QStringLiteral("There are no results to compare yet")));
    QVERIFY(!m_window->controller().running());
    // While a scan runs the menus are greyed, and a re-check refuses.
    m_server->route("/ok", ScriptedResponse::silent());
    QFile list(path(QStringLiteral("list.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write((url("/ok") + "\n").c_str());
    list.close();
    m_prompts.openNames << list.fileName();
    m_window->LoadURLsfromfile1Click();
    QVERIFY(m_window->controller().running());
    QVERIFY(!item("Recheckfailed1")->isEnabled());
    QVERIFY(!item("CompareWithReport1")->isEnabled());
    m_window->guarded([this] { m_window->Recheckfailed1Click(); });
    QCOMPARE(m_prompts.messages.last(), QStringLiteral("A scan is running: re-check once it has ended."));
    QVERIFY(m_window->controller().running());
  }

  void failedUrlsAreCheckedAgainAndTheirChainsReplacedInPlace() {
    scanList();
    const QStringList before = lines();
    QCOMPARE(chainOf(url("/moved")), QStringList({QString::fromStdString(url("/moved") + " 301"),
                                                   QString::fromStdString(url("/moved-2") + " 500")}));

    m_window->Recheckfailed1Click();
    QVERIFY(waitForScanEnd());
    // Every line where it was; the 503, the chain to the 500 and the refused
    // URL were checked again, the 429 only with the second command.
    QStringList expected = before;
    expected.replaceInStrings(QString::fromStdString(url("/busy") + " 503"), QString::fromStdString(url("/busy") + " 200"));
    QCOMPARE(lines(), expected);
    QCOMPARE(chainOf(url("/moved")), QStringList({QString::fromStdString(url("/moved") + " 301"),
                                                   QString::fromStdString(url("/moved-2") + " 200")}));
    QCOMPARE(requestsOf("/ok"), 1);
    QCOMPARE(requestsOf("/missing"), 1);
    QCOMPARE(requestsOf("/limited"), 1);
    QCOMPARE(panel(3), QStringLiteral("Status: Re-checked 3 URLs"));
    QCOMPARE(panel(1), QStringLiteral("URLs: 6  Redirects: 1"));
    // The saved report holds the whole list with the new chains.
    m_prompts.saveNames << path(QStringLiteral("after.trelvo"));
    m_window->SaveReport1Click();
    ResultRows saved;
    int origins = 0;
    ReadReport(saved, path(QStringLiteral("after.trelvo")), [&](int) { ++origins; });
    QCOMPARE(origins, 6);
    QCOMPARE(saved.RowCount(), 7);

    m_window->RecheckRateLimited1Click();
    QVERIFY(waitForScanEnd());
    QCOMPARE(requestsOf("/limited"), 2);
    QVERIFY(lines().contains(QString::fromStdString(url("/limited") + " 200")));
    QCOMPARE(requestsOf("/busy"), 2);  // it passed the first re-check

    // Only the refused URL fails now.
    m_window->Recheckfailed1Click();
    QVERIFY(waitForScanEnd());
    QCOMPARE(panel(3), QStringLiteral("Status: Re-checked 1 URL"));
    QCOMPARE(lines().size(), 6);
  }

  void selectedLinesAreCheckedAgainWhateverTheirResult() {
    scanList();
    const QStringList before = lines();
    // A line of the results grid: /ok, which did not fail.
    const auto& all = results().lines();
    const int okLine = int(std::find_if(all.begin(), all.end(), [&](const GridLine& line) {
                             return results().rows()[line.row].url == url("/ok");
                           }) - all.begin());
    results().setLineSelected(okLine, true);
    GridMenu* menu = m_window->gridMenu();
    QVERIFY(menu->PopupMenu1Popup(*m_window->resultsGrid()));
    QVERIFY(menu->RecheckSelected1->isEnabled());
    menu->RecheckSelected1->trigger();
    QVERIFY(waitForScanEnd());
    QCOMPARE(requestsOf("/ok"), 2);
    QCOMPARE(requestsOf("/busy"), 1);
    QCOMPARE(lines(), before);

    // A hop picked in the chain pane stands for its chain.
    chainOf(url("/moved"));
    QCOMPARE(chain().lineCount(), 2);
    chain().setLineSelected(1, true);
    QVERIFY(menu->PopupMenu1Popup(*m_window->chainGrid()));
    menu->RecheckSelected1->trigger();
    QVERIFY(waitForScanEnd());
    QCOMPARE(requestsOf("/moved"), 2);
    QCOMPARE(chainOf(url("/moved")).last(), QString::fromStdString(url("/moved-2") + " 200"));

    // Nothing selected: the item is greyed.
    results().clearSelection();
    QVERIFY(menu->PopupMenu1Popup(*m_window->resultsGrid()));
    QVERIFY(!menu->RecheckSelected1->isEnabled());
  }

  void anAbortedRecheckKeepsTheOldChainsOfWhatItDidNotReach() {
    scanList();
    // The 503 hangs on the re-check: aborting keeps its old row.
    m_server->routeBy("/busy", [](const ReceivedRequest&) { return ScriptedResponse::silent(); });
    const QStringList before = lines();
    m_window->Recheckfailed1Click();
    QVERIFY(waitFor([this] { return requestsOf("/busy") == 2 && requestsOf("/moved-2") == 2; }, 20000));
    QVERIFY(m_window->controller().running());
    m_window->controller().AbortScan();
    QVERIFY(!m_window->controller().running());
    QCOMPARE(results().lineCount(), 6);
    QVERIFY(lines().contains(QString::fromStdString(url("/busy") + " 503")));
    QCOMPARE(chainOf(url("/moved")).last(), QString::fromStdString(url("/moved-2") + " 200"));
    QVERIFY(panel(3).startsWith(QStringLiteral("Status: Re-checked ")));
    QVERIFY(panel(3).contains(QStringLiteral(" of 3 URLs")));
  }

  void comparingWithASavedReportShowsTheChangesAsTheCsvHoldsThem() {
    scanList();
    m_prompts.saveNames << path(QStringLiteral("before.trelvo"));
    m_window->SaveReport1Click();
    m_window->Recheckfailed1Click();
    QVERIFY(waitForScanEnd());
    m_prompts.saveNames << path(QStringLiteral("after.trelvo"));
    m_window->SaveReport1Click();

    m_prompts.openNames << path(QStringLiteral("before.trelvo"));
    m_window->CompareWithReport1Click();
    QCOMPARE(m_prompts.filters.last(), kReportFilter);
    CompareDialog* dialog = m_window->compareDialog();
    QVERIFY(dialog && dialog->isVisible());
    // What trelvo-cli --compare finds between the two files.
    const ScanComparison files =
        compareReports(path(QStringLiteral("before.trelvo")), path(QStringLiteral("after.trelvo")));
    QCOMPARE(dialog->countsLabel()->text(), QString::fromStdString(comparisonCountsText(files)));
    QCOMPARE(files.counts[int(ChangeKind::Status)], 2);  // /busy and /moved; the refused URL failed again
    QCOMPARE(files.counts[int(ChangeKind::ChainLength)], 0);
    QAbstractItemModel* table = dialog->table()->model();
    QCOMPARE(table->rowCount(), int(files.changes.size()));
    QCOMPARE(table->headerData(0, Qt::Horizontal).toString(), QStringLiteral("URL"));
    QCOMPARE(table->index(0, 0).data().toString(), QString::fromStdString(url("/busy")));
    QCOMPARE(table->index(0, 2).data().toString(), QStringLiteral("503"));
    QCOMPARE(table->index(0, 3).data().toString(), QStringLiteral("200"));

    // The filter by kind, with the counts in its choices.
    QComboBox* filter = dialog->kindFilter();
    QCOMPARE(filter->itemText(0), QStringLiteral("All changes (2)"));
    QCOMPARE(filter->itemText(3), QStringLiteral("status changed (2)"));
    filter->setCurrentIndex(1);  // new
    QCOMPARE(table->rowCount(), 0);
    filter->setCurrentIndex(3);
    QCOMPARE(table->rowCount(), 2);

    // Saved as the CSV --compare writes, of the kind shown.
    m_prompts.saveNames << path(QStringLiteral("changes.csv"));
    dialog->saveCsv();
    QFile csv(path(QStringLiteral("changes.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll().toStdString(),
             joinPieces(comparisonCsvPieces(files, 1u << int(ChangeKind::Status))));
    filter->setCurrentIndex(2);  // gone: none, only the captions
    m_prompts.saveNames << path(QStringLiteral("gone.csv"));
    dialog->saveCsv();
    QFile gone(path(QStringLiteral("gone.csv")));
    QVERIFY(gone.open(QIODevice::ReadOnly));
    QCOMPARE(gone.readAll().count('\n'), 1);
    // A file that cannot be written is told.
    m_prompts.saveNames << path(QStringLiteral("no-such-folder/x.csv"));
    dialog->saveCsv();
    QVERIFY(!m_prompts.messages.isEmpty());
    QVERIFY(m_prompts.messages.last().contains(QStringLiteral("x.csv")));

    // A report that cannot be read: the message names it.
    m_prompts.openNames << path(QStringLiteral("missing.trelvo"));
    m_window->guarded([this] { m_window->CompareWithReport1Click(); });
    QVERIFY(m_prompts.messages.last().contains(QStringLiteral("missing.trelvo")));
  }
};

QTEST_MAIN(MainWindowRecheckTest)
#include "main_window_recheck_test.moc"
