// The window started with arguments: which ones it takes, and that a report
// given opens, a URL list given is checked against a fixture server on
// 127.0.0.1, the clipboard's URLs are checked, and further files each go to
// a window of their own. Offscreen, real files in a temporary folder.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <memory>
#include <set>

#include "base/text_utils.h"
#include "reports/report_file.h"
#include "results/results_model.h"
#include "scan/scan_controller.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"
#include "shell/start_request.h"
#include "testing/fixture_server.h"
#include "testing/wait_for.h"
#include "views/results_grid.h"

// Every test works on the folder, server and window that init makes for it. carryOutArguments
// takes the path a real start takes, parse and then carry out, but notes files meant for new
// windows in m_started instead of opening them. A check runs in the event loop, so tests that
// expect one wait for the controller to stop before they look at the server's requests.
class StartRequestTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> m_folder;
  // The window reports into this very object, so a test reads its messages here after the call
  // that caused them.
  RecordingPrompts m_prompts;
  std::unique_ptr<FixtureServer> m_server;
  std::unique_ptr<MainWindow> m_window;
  QStringList m_started;  // the files handed to new windows

  QString path(const QString& name) const { return m_folder->filePath(name); }
  // A failed QVERIFY here marks the test as failed and leaves this helper, not the calling test.
  // The file is closed when the function returns, so its bytes are on disk before the path is
  // handed on.
  void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  std::string url(const std::string& target) const { return m_server->url(target); }
  // A set, so the comparison depends neither on the order in which the requests arrived nor on how
  // often a target was asked for.
  std::set<QByteArray> requestedTargets() const {
    std::set<QByteArray> targets;
    for (const ReceivedRequest& request : m_server->requests()) targets.insert(request.target);
    return targets;
  }
  ResultsModel& results() const { return m_window->resultsGrid()->resultsModel(); }
  QStringList shownUrls() const {
    QStringList urls;
    for (int line = 0; line < results().rowCount(); ++line) urls << results().index(line, 0).data().toString();
    return urls;
  }
  void carryOutArguments(const QStringList& arguments) {
    QString error;
    const std::optional<StartRequest> request = parseStartArguments(arguments, error);
    // Leaves the helper with the parser's own words on failure, before the empty request would be
    // dereferenced.
    QVERIFY2(request, qPrintable(error));
    carryOut(*m_window, *request, [this](const QString& file) { m_started << file; });
  }

 private slots:
  void initTestCase() {
    std::setlocale(LC_ALL, "");
    initTextTables();
  }

  // Runs before each data row as well as before each plain test, so no row sees the files,
  // messages or requests of the one before.
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_prompts = RecordingPrompts();
    m_started.clear();
    m_server = std::make_unique<FixtureServer>();
    // A success without a body for any target, in place of the server's own 404, so the tests need
    // no routes.
    m_server->setDefaultResponse(ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    QVERIFY(m_server->start());
    m_window = std::make_unique<MainWindow>(m_prompts, m_folder->path());
    // A do-nothing ender, so the window cannot end the test program through this hook.
    m_window->setProcessEnder([] {});
    m_window->show();
  }

  void cleanup() {
    // A test that failed half way may leave its check running; it is stopped while the window and
    // the server it talks to still exist.
    if (m_window->controller().running()) m_window->controller().AbortScan();
    m_window.reset();
    m_server.reset();
  }

  void argumentsAreFilesOrTheClipboardSwitch_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");  // relative to the current folder
    QTest::addColumn<bool>("fromClipboard");
    QTest::addColumn<QString>("error");
    QTest::newRow("none: an empty window") << QStringList() << QStringList() << false << QString();
    QTest::newRow("files in order") << QStringList{"b.trelvo", "/x/a.txt"} << QStringList{"b.trelvo", "/x/a.txt"}
                                    << false << QString();
    QTest::newRow("the clipboard") << QStringList{"--from-clipboard"} << QStringList() << true << QString();
    QTest::newRow("after --, a file named like an option")
        << QStringList{"--", "--from-clipboard", "-x"} << QStringList{"--from-clipboard", "-x"} << false << QString();
    // One bad option fails the whole start, although the file before it is fine.
    QTest::newRow("unknown option") << QStringList{"a.trelvo", "--frm-clipboard"} << QStringList() << false
                                    << "unknown option --frm-clipboard (trelvo --help lists the options)";
    QTest::newRow("clipboard and a file") << QStringList{"--from-clipboard", "a.txt"} << QStringList() << false
                                          << "--from-clipboard takes no files: the clipboard is the list";
  }
  void argumentsAreFilesOrTheClipboardSwitch() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    QFETCH(bool, fromClipboard);
    QFETCH(QString, error);
    QString reason;
    const std::optional<StartRequest> request = parseStartArguments(arguments, reason);
    // Compared before the result itself, so that a wrong refusal shows its text. Rows that should
    // succeed expect an empty reason.
    QCOMPARE(reason, error);
    QCOMPARE(request.has_value(), error.isEmpty());
    // Rows with an error end here, so their files and fromClipboard columns are not compared.
    if (!request) return;
    QStringList absolute;
    // The parser hands out absolute paths: b.trelvo gains the current folder, while /x/a.txt stays
    // as it is.
    for (const QString& file : files) absolute << QDir::current().absoluteFilePath(file);
    QCOMPARE(request->files, absolute);
    QCOMPARE(request->fromClipboard, fromClipboard);
  }

  // The first file is the window's; a report opens without a scan, whatever
  // case its extension has; the others are each handed to a new window.
  void aReportOpensAndTheOtherFilesGetWindowsOfTheirOwn() {
    ResultRows rows;
    for (const char* target : {"/first", "/second"}) {
      trow& row = rows.nextRow();
      // The rows name the running fixture server, so a scan started by opening the report would
      // leave its requests there for the check below to find.
      row.url = url(target);
      row.header = "HTTP/1.1 200 OK\r\n";
      row.statusCode = 200;
      row.chainId = int(rows.RowCount()) + 1;
      row.redirects = "0";
      rows.commitRow();
    }
    WriteReport(rows, path(QStringLiteral("week 51.TRELVO")));
    // more.txt is written but b.trelvo is not. Both are merely passed on by path, so this window
    // must raise no message about either.
    writeFile(QStringLiteral("more.txt"), "http://127.0.0.1:1/\n");
    carryOutArguments({path(QStringLiteral("week 51.TRELVO")), path(QStringLiteral("more.txt")),
                       path(QStringLiteral("b.trelvo"))});
    QVERIFY2(m_prompts.messages.isEmpty(), qPrintable(m_prompts.messages.join('\n')));
    QCOMPARE(shownUrls(), (QStringList{QString::fromStdString(url("/first")), QString::fromStdString(url("/second"))}));
    QVERIFY(!m_window->controller().running());
    QVERIFY(m_server->requests().empty());
    QCOMPARE(m_started, (QStringList{path(QStringLiteral("more.txt")), path(QStringLiteral("b.trelvo"))}));
  }

  // The window takes a file as the desktop's file type does: a report
  // saved without its extension is still a report, a list is a list.
  void reportsAreKnownByExtensionOrStart_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("report");
    const QByteArray row = "http://a/\r\nHTTP/1.1 200 OK<headerline>\r\nOK\r\n";
    const QByteArray refused = "https://a/\r\n\r\nrefused\r\n\r\nOriginal\r\n\r\na\r\n/\r\nhttps\r\n404\r\n"
                               "-1\r\n1\r\n0\r\n0.001\r\nFalse\r\n";
    QTest::newRow(".trelvo, whatever it holds") << "a.Trelvo" << QByteArray("x") << true;
    // The same bytes as in the next row: a list extension settles the matter without a look
    // inside.
    QTest::newRow("list extension, report inside") << "a.txt" << row << false;
    QTest::newRow("no extension, a header") << "week51" << row << true;
    QTest::newRow("no extension, first row refused") << "week51" << refused << true;
    QTest::newRow("no extension, byte order mark") << "week51" << QByteArray("\xef\xbb\xbf") + row << true;
    // The last line ends in False, as the refused row above does, so that ending alone must not
    // make a list a report.
    QTest::newRow("no extension, URL list") << "urls" << QByteArray("http://a/\r\nhttp://b/False\r\n") << false;
    QTest::newRow("other extension, report") << "week51.bak" << refused << true;
    QTest::newRow("missing file") << "gone" << QByteArray() << false;
  }
  void reportsAreKnownByExtensionOrStart() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, report);
    // Empty content writes no file, which is how the missing file row gets its missing file.
    if (!content.isEmpty()) writeFile(fileName, content);
    QCOMPARE(isReportFile(path(fileName)), report);
  }

  // A URL list is loaded as "Load URLs from file" loads it, routed by its
  // extension, and checked.
  void aUrlListIsLoadedAndChecked_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    // Qt Test calls the data function before init has started a server, so {base} stands in for an
    // address that is not known yet.
    QTest::newRow("text") << "list.txt" << QByteArray("{base}/a\r\n{base}/b\r\n");
    QTest::newRow("sitemap") << "map.xml"
                             << QByteArray("<urlset><url><loc>{base}/a</loc></url><url><loc>{base}/b</loc></url>"
                                           "</urlset>");
    QTest::newRow("HTML page") << "page.html" << QByteArray("<a href=\"{base}/a\">a</a> <a href=\"{base}/b\">b</a>");
  }
  void aUrlListIsLoadedAndChecked() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    // url("") is scheme, host and port with no target, so {base}/a becomes a full URL on the
    // server started for this row.
    writeFile(fileName, content.replace("{base}", QByteArray::fromStdString(url(""))));
    carryOutArguments({path(fileName)});
    // The condition holds as well when no scan has begun, so the comparisons after it are what
    // show that one ran.
    QVERIFY(waitFor([this] { return !m_window->controller().running(); }, 20000));
    QCOMPARE(requestedTargets(), (std::set<QByteArray>{"/a", "/b"}));
    QCOMPARE(results().rowCount(), 2);
    QVERIFY(m_started.isEmpty());
  }

  void theClipboardsUrlsAreChecked() {
    QGuiApplication::clipboard()->setText(QString::fromStdString(url("/c1") + "\n" + url("/c2") + "\n"));
    carryOutArguments({QStringLiteral("--from-clipboard")});
    QVERIFY(waitFor([this] { return !m_window->controller().running(); }, 20000));
    QCOMPARE(requestedTargets(), (std::set<QByteArray>{"/c1", "/c2"}));
  }

  // A file that is missing or no report is said in the window's message
  // box; the window stays, empty.
  void aFileThatCannotBeReadIsReported_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");  // empty: no file
    QTest::newRow("missing report") << "gone.trelvo" << QByteArray();
    QTest::newRow("missing list") << "gone.txt" << QByteArray();
    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 9 characters of URL, 2 of line end and 3 zeros make 14.
    QTest::newRow("no report") << "binary.trelvo" << QByteArray("http://a/\r\n\0\0\0", 14);
  }
  void aFileThatCannotBeReadIsReported() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    if (!content.isEmpty()) writeFile(fileName, content);
    carryOutArguments({path(fileName)});
    // Exactly one message, which also makes the index in the next check valid.
    QCOMPARE(m_prompts.messages.size(), 1);
    // Looks for the bare file name, so the message may show the path in whatever form it likes.
    QVERIFY2(m_prompts.messages[0].contains(fileName), qPrintable(m_prompts.messages[0]));
    QVERIFY(!m_window->controller().running());
  }
};

// Supplies main with the application object that the window and the clipboard need, then runs the
// private slots. As the class is declared in a .cpp file, moc's output for it has to be included
// after it.
QTEST_MAIN(StartRequestTest)
#include "start_request_test.moc"
