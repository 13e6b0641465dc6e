// The main window driven as a user would, on the offscreen platform, against
// fixture servers on 127.0.0.1 and settings files in a temporary folder.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <clocale>
#include <memory>
#include <set>

#include "base/errors.h"
#include "base/text_utils.h"
#include "intake/url_intake.h"
#include "results/results_model.h"
#include "results/shown_text.h"
#include "scan/scan_controller.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"
#include "testing/fixture_server.h"
#include "testing/wait_for.h"
#include "views/filter_bar.h"
#include "views/grid_menu.h"
#include "views/raw_header_window.h"
#include "views/results_grid.h"

namespace {

using Paths = std::set<std::string>;

// Puts the status line, the given fields and the closing blank line together. The caller ends each
// field with its own "\r\n": Reply("404 Not Found", "Content-Length: 120\r\n") gives "HTTP/1.1 404
// Not Found\r\nContent-Length: 120\r\n\r\n". A field without its line end would swallow the blank
// line and leave the head unfinished. No body is added, whatever Content-Length says.
QByteArray Reply(const char* status, const char* fields = "") {
  return QByteArray("HTTP/1.1 ") + status + "\r\n" + fields + "\r\n";
}

// Model column indexes, which are not the filter's choice numbers: status is column 3 but choice
// 4, redirects column 7 but choice 8, while the header is 12 in both.
constexpr int kStatusColumn = 3;
constexpr int kRedirectsColumn = 7;
constexpr int kHeaderColumn = 12;
// No particular place expected: only one on the screen.
const QPoint kAnyPos(INT_MIN, INT_MIN);
// Counts only the x's of the value; the line sent also has the 8 characters of "X-Long: ", which
// the expected cut has to allow for.
constexpr int kLongLine = 1000000;
// A Location the scan still follows, far longer than a shown cell.
constexpr int kLongLocation = 60000;

}  // namespace

// QTest::addColumn and QFETCH carry Paths values as a Qt metatype. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Paths)

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // A window over the test's temporary program folder; its close ends nothing
  // and its hand-off starts no process.
  std::unique_ptr<MainWindow> makeWindow() {
    // The window reads and writes its files in the test's folder, so a file must be put there
    // before this call to take part in the start. A second window made in the same test finds what
    // the first one left, which is how the tests play a restart. Both process hooks are replaced
    // before the window is shown; they only count.
    auto window = std::make_unique<MainWindow>(m_prompts, m_folder->path());
    window->setProcessEnder([this] { ++m_processEnds; });
    window->setInstanceStarter([this] { ++m_instancesStarted; });
    window->show();
    return window;
  }

  std::string url(const char* path) { return m_server.url(path); }

  // Puts the URLs of paths on the clipboard, one a line, and loads them as
  // the menu command does; waits for the completion message.
  void scan(MainWindow& window, const std::vector<const char*>& paths) {
    // Old messages are dropped before the command is triggered: a completion message left by an
    // earlier scan would end the wait at once. A failing QVERIFY returns from this helper only, so
    // the calling test goes on after the failure is recorded.
    QString text;
    for (const char* path : paths) text += QString::fromStdString(url(path)) + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
    m_prompts.messages.clear();
    action(window, "LoadURLsfromclipboard1")->trigger();
    QVERIFY(waitFor([&] { return m_prompts.messages.contains(QStringLiteral("Trelvo has finished!")); }));
  }
  // Five origins with five different first answers: 200, 404, 500, 301 and 302. /r1 leads over /r2
  // to /a2, and /l1 and /l2 point at each other, which gives the loop. Each origin is one line of
  // the results grid, hence the 5 in the tests that follow.
  void scanAll(MainWindow& window) { scan(window, {"/a", "/b", "/c", "/r1", "/l1"}); }

  // Finds a menu item by object name. A wrong name gives null, and the callers use the result
  // without a check.
  QAction* action(MainWindow& window, const char* name) { return window.findChild<QAction*>(QString::fromUtf8(name)); }
  // The panels can lag behind the state they show, so tests wait for the expected text with
  // waitFor before they compare the rest.
  QString panel(MainWindow& window, int i) {
    return window.findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i))->text();
  }
  QString label(MainWindow& window, const char* name) {
    return window.findChild<QLabel*>(QString::fromUtf8(name))->text();
  }

  // The path of the URL behind each model row (the visible lines), top to bottom.
  std::vector<std::string> shownPaths(ResultsGrid* grid) {
    const ResultsModel& model = grid->resultsModel();
    std::vector<std::string> paths;
    for (int r = 0; r < model.rowCount(); ++r) {
      const std::string& u = model.rows()[model.rowAt(r)].url;
      paths.push_back(u.substr(u.find('/', 8)));
    }
    return paths;
  }
  // The place of a path among the visible lines, or -1 when it is filtered out or absent. The
  // answer holds only until the next sort, filter or scan, so the tests ask again after each of
  // them.
  int modelRowOf(ResultsGrid* grid, const char* path) {
    const std::vector<std::string> paths = shownPaths(grid);
    const auto it = std::find(paths.begin(), paths.end(), path);
    return it == paths.end() ? -1 : static_cast<int>(it - paths.begin());
  }
  // In viewport coordinates, as the mouse functions expect. The cell has to be scrolled into view
  // first, which is why tests of the Header column call scrollTo before they click.
  QPoint cellCenter(ResultsGrid* grid, int modelRow, int column) {
    return grid->visualRect(grid->model()->index(modelRow, column)).center();
  }
  // Clicks the URL cell of the line. With the Control modifier the line joins the selection
  // instead of replacing it.
  void click(ResultsGrid* grid, const char* path, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cellCenter(grid, modelRowOf(grid, path), 0));
  }
  void clickHeader(ResultsGrid* grid, int column) {
    // sectionViewportPosition takes the logical column and allows for horizontal scrolling, so the
    // same column number works here as in the model. The column must be in view for the click to
    // reach it.
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  }
  // A right-click on the cell as the user makes it: the press, then the
  // context menu request; whether the menu opened.
  bool rightClick(ResultsGrid* grid, QPoint pos) {
    // The synthetic press brings no context menu request with it, so the signal is emitted by
    // hand. The press is still needed: "Copy Cell content" works on the cell of the last
    // right-click. The menu is hidden again so that the next call does not find it still open; its
    // actions can be triggered while it is hidden.
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, pos);
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, pos);
    emit grid->customContextMenuRequested(pos);
    QMenu* menu = grid->window()->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
    const bool opened = menu->isVisible();
    menu->hide();
    return opened;
  }
  FilterBar* bar(MainWindow& window) { return window.filterBar(); }
  // The choice is picked before the text is typed, because each choice keeps a text of its own in
  // the settings. Keys are sent one by one instead of calling setText, so that the box can refuse
  // characters: "1k0" typed for the size leaves "10". Nothing is filtered until a check box is
  // clicked.
  void typeFilter(MainWindow& window, int choice, const char* text) {
    bar(window)->pickChoice(choice);
    auto* edit = window.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(text));
  }

  // Replaced before each test function and each data row, so settings, journal and hand-off files
  // do not pass from one to the next.
  std::unique_ptr<QTemporaryDir> m_folder;
  RecordingPrompts m_prompts;
  // One server for the whole run. Its request list keeps growing and routes set by a test stay
  // set, so a test that counts requests compares with the number before.
  FixtureServer m_server;
  int m_processEnds = 0;
  int m_instancesStarted = 0;

 private slots:
  // Runs once, before the first test; if the server does not start, the tests are not run. The "C"
  // locale makes the decimal separator a point, on which the "9x.5" filter case depends.
  void initTestCase() {
    std::setlocale(LC_ALL, "C");
    initTextTables();
    QCoreApplication::setApplicationName(QStringLiteral("Trelvo"));
    m_server.route("/a", ScriptedResponse::send(Reply("200 OK", "Content-Type: text/html\r\nContent-Length: 5\r\n")));
    m_server.route("/b", ScriptedResponse::send(Reply("404 Not Found", "Content-Length: 120\r\n")));
    m_server.route("/c", ScriptedResponse::send(Reply("500 Internal Server Error")));
    // /c sends no Content-Length and no Content-Type, which makes it the line without a size in
    // the filter cases.
    m_server.route("/r1", ScriptedResponse::send(Reply("301 Moved", "Location: /r2\r\nContent-Length: 0\r\n")));
    m_server.route("/r2", ScriptedResponse::send(Reply("302 Found", "Location: /a2\r\nContent-Length: 0\r\n")));
    m_server.route("/a2", ScriptedResponse::send(Reply("200 OK", "Content-Length: 8\r\n")));
    // Two answers that point at each other. The scan has to notice the repetition to come to an
    // end, and the Redirects text of /l1 then contains "Loop".
    m_server.route("/l1", ScriptedResponse::send(Reply("302 Found", "Location: /l2\r\nContent-Length: 0\r\n")));
    m_server.route("/l2", ScriptedResponse::send(Reply("302 Found", "Location: /l1\r\nContent-Length: 0\r\n")));
    // Accepts the request and gives no answer, so a scan of it is still running when the test
    // looks.
    m_server.route("/hang", ScriptedResponse::silent());
    // A megabyte header line, and a Location of a megabyte (another scheme,
    // so the hop is recorded without a connection).
    m_server.route("/long", ScriptedResponse::send(Reply("200 OK", "X-Long: " + QByteArray(kLongLine, 'x') +
                                                                      "\r\nContent-Length: 0\r\n")));
    m_server.route("/far", ScriptedResponse::send(Reply("301 Moved", "Location: ftp://127.0.0.1/" +
                                                                         QByteArray(kLongLocation, 'y') + "\r\n")));
    QVERIFY(m_server.start());
  }
  // Qt Test calls this before each test function and again before each data row. The windows are
  // local to the tests, so the last one is gone before its folder is replaced here.
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_prompts = RecordingPrompts();
    m_processEnds = 0;
    m_instancesStarted = 0;
  }

  // The folder is empty, so the window comes up with the values built into it, such as the 30
  // streams.
  void startsWithPlaceholderAndBuiltInSettings() {
    auto window = makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Trelvo"));
    QVERIFY(window->windowState() & Qt::WindowMaximized);
    QVERIFY(panel(*window, 4).startsWith(QStringLiteral("Using 30 streams")));
    QCOMPARE(label(*window, "Label5"), QStringLiteral("0"));
    ResultsGrid* grid = window->resultsGrid();
    // Before any scan the grid is filled with 1001 empty placeholder lines. They count as rows of
    // the model, so a row count alone does not tell that there are results; placeholder() does.
    QCOMPARE(grid->model()->rowCount(), 1001);
    QCOMPARE(grid->model()->index(0, 0).data().toString(), QString());
    // Column 11 is hidden in both grids. The chain pane also hides the redirects count, which
    // belongs to a chain as a whole, and names column 6 "Next URL", since there it holds the
    // following step and not the end of the chain.
    QVERIFY(grid->isColumnHidden(11) && !grid->isColumnHidden(7));
    QVERIFY(window->chainGrid()->isColumnHidden(11) && window->chainGrid()->isColumnHidden(7));
    QCOMPARE(window->chainGrid()->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Next URL"));
    // Placeholder lines: no menu, no sort.
    QVERIFY(!rightClick(grid, cellCenter(grid, 0, 0)));
    QVERIFY(!rightClick(window->chainGrid(), QPoint(10, 10)));
    clickHeader(grid, kStatusColumn);
    QVERIFY(grid->resultsModel().placeholder());
  }

  // A first scan runs to its end, then one on /hang keeps the controller busy. Answering no makes
  // close() return false and leaves everything as it was: the scan runs, no process end, no
  // settings file. Answering yes closes the window, writes the settings and calls the process
  // ender once.
  void closingAsksOnlyWhileScanningAndNoKeepsTheScan() {
    auto window = makeWindow();
    scan(*window, {"/a"});
    QString text = QString::fromStdString(url("/hang"));
    QGuiApplication::clipboard()->setText(text);
    action(*window, "LoadURLsfromclipboard1")->trigger();
    QVERIFY(window->controller().running());
    m_prompts.answer = false;
    QVERIFY(!window->close());
    QCOMPARE(m_prompts.questions, QStringList{QStringLiteral("Abort current scan and close application?")});
    QVERIFY(window->controller().running());
    QCOMPARE(m_processEnds, 0);
    // The settings are written only by a close that goes through, so a refused one must leave no
    // file behind.
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("settings.dat"))));

    m_prompts.answer = true;
    QVERIFY(window->close());
    QCOMPARE(m_processEnds, 1);
    QVERIFY(QFile::exists(m_folder->filePath(QStringLiteral("settings.dat"))));
  }

  // Three windows over one folder: the first is closed in mid-scan, the second declines the offer
  // to resume, the third accepts it. The journal has to outlive the first two and be gone after
  // the third has finished.
  void anInterruptedScanIsOfferedAtTheNextStartAndGoesOnWhereItStopped() {
    m_server.route("/stuck", ScriptedResponse::silent());
    const QString journal = m_folder->filePath(QStringLiteral("scan.journal"));
    {
      auto window = makeWindow();
      QCOMPARE(window->journalFile(), journal);
      QGuiApplication::clipboard()->setText(QString::fromStdString(url("/a") + "\n" + url("/r1") + "\n" +
                                                                   url("/stuck") + "\n"));
      action(*window, "LoadURLsfromclipboard1")->trigger();
      // /a gives one row and /r1 three (/r1, /r2 and /a2), so 4 rows mean that both chains are in.
      // /stuck adds none, which makes it 2 of 3 URLs done.
      QVERIFY(waitFor([&] { return window->resultsGrid()->resultsModel().rows().RowCount() == 4; }));
      // Closed mid-scan (as by a logout): the journal keeps the two chains.
      QVERIFY(window->close());
    }
    QVERIFY(QFile::exists(journal));
    const QString question = QStringLiteral("Resume the interrupted scan (2 of 3 URLs done)?");
    {
      // No: the rows as an opened report; the journal stays.
      m_prompts.answer = false;
      auto window = makeWindow();
      // The question comes after the window has been made, from the event loop, so the test waits
      // for it instead of checking at once.
      QVERIFY(waitFor([&] { return m_prompts.questions.contains(question); }));
      QCOMPARE(window->resultsGrid()->model()->rowCount(), 2);
      QCOMPARE(window->resultsGrid()->resultsModel().rows().RowCount(), 4);  // /r1's chain has three rows
      QVERIFY(!window->controller().running());
      QVERIFY(QFile::exists(journal));
    }
    // The same path now answers, so the resumed scan can finish. The request count is taken here
    // because the server's list still holds everything the first window asked for, the unanswered
    // /stuck included.
    m_server.route("/stuck", ScriptedResponse::send(Reply("200 OK", "Content-Length: 0\r\n")));
    const size_t before = m_server.requests().size();
    // Fresh prompts drop the question and the "no" of the second window; without this the
    // comparison with exactly one question below would fail.
    m_prompts = RecordingPrompts();
    auto window = makeWindow();
    QVERIFY(waitFor([&] { return m_prompts.messages.contains(QStringLiteral("Trelvo has finished!")); }));
    QCOMPARE(m_prompts.questions, QStringList{question});
    // Only the URL that was not done is requested.
    QCOMPARE(m_server.requests().size(), before + 1);
    QCOMPARE(m_server.requests().back().target, QByteArray("/stuck"));
    // The two chains from the journal and the new one: the finished count covers all three,
    // although one request was made.
    QCOMPARE(window->resultsGrid()->model()->rowCount(), 3);
    QVERIFY(waitFor([&] { return panel(*window, 2) == QStringLiteral("Finished: 3"); }));
    // A scan that has completed leaves nothing to resume, so the next start must not offer it
    // again.
    QVERIFY(!QFile::exists(journal));
  }

  void closingEndsTheProcessAlsoWhenTheSettingsCannotBeWritten() {
    // A folder with the name of the settings file makes every attempt to open it for writing fail,
    // whatever rights the user running the test has. Reading it at the start raises no message.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("settings.dat")));
    auto window = makeWindow();
    QVERIFY(m_prompts.messages.isEmpty());
    QVERIFY(window->close());
    // One message that names the file, and the close still goes through to the process ender: a
    // failed save must not keep the application open.
    QCOMPARE(m_prompts.messages.size(), 1);
    QVERIFY(m_prompts.messages[0].contains(QStringLiteral("settings.dat")));
    QCOMPARE(m_processEnds, 1);
  }

  // The checks right after the trigger run before the event loop does, so the menus have to be
  // greyed within the command itself. Button1 goes the other way round: enabled while the scan
  // runs, greyed after it.
  void scanFillsGridAndStatusBarWithMenusGreyedMeanwhile() {
    auto window = makeWindow();
    QGuiApplication::clipboard()->setText(QString::fromStdString(url("/a") + "\n" + url("/r1") + "\n"));
    action(*window, "LoadURLsfromclipboard1")->trigger();
    QVERIFY(!action(*window, "OpenReport1")->isEnabled());
    QVERIFY(!action(*window, "SaveasHTMLreport1")->isEnabled());
    QVERIFY(!action(*window, "HTTPSettings1")->isEnabled());
    QVERIFY(action(*window, "About2")->isEnabled());
    QVERIFY(window->findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled());
    QVERIFY(waitFor([&] { return m_prompts.messages.contains(QStringLiteral("Trelvo has finished!")); }));
    QVERIFY(action(*window, "LoadURLsfromclipboard1")->isEnabled());
    QVERIFY(action(*window, "SaveasHTMLreport1")->isEnabled());
    QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled());
    // The wait on the last status text comes first; the other panels are compared once it is
    // there. Redirects is 2 because /r1 goes over /r2 to /a2, and /a adds none.
    QVERIFY(waitFor([&] { return panel(*window, 3) == QStringLiteral("Status: Completed"); }));
    QCOMPARE(panel(*window, 1), QStringLiteral("URLs: 2  Redirects: 2"));
    QCOMPARE(panel(*window, 2), QStringLiteral("Finished: 2"));
    // Label5 counts all the lines and Label6 those the filter lets through. They are equal here,
    // as no filter is set.
    QCOMPARE(label(*window, "Label5"), QStringLiteral("2"));
    QCOMPARE(label(*window, "Label6"), QStringLiteral("2"));
    QCOMPARE(window->resultsGrid()->model()->rowCount(), 2);
    const int r1 = modelRowOf(window->resultsGrid(), "/r1");
    QCOMPARE(window->resultsGrid()->model()->index(r1, kRedirectsColumn).data().toString(), QStringLiteral("2 "));
    // In the results grid column 6 is the URL where the chain ended, /a2, and not the first
    // Location, /r2.
    QCOMPARE(window->resultsGrid()->model()->index(r1, 6).data().toString(), QString::fromStdString(url("/a2")));
  }

  // Neither line is an http URL with its scheme, so intake finds nothing. The message comes within
  // the command, no scan starts, and the placeholder lines stay because the grid is not cleared
  // for an empty list.
  void clipboardWithoutUrlShowsTheMessage() {
    auto window = makeWindow();
    QGuiApplication::clipboard()->setText(QStringLiteral("ftp://x\r\nexample.com\r\n"));
    action(*window, "LoadURLsfromclipboard1")->trigger();
    QCOMPARE(m_prompts.messages, QStringList{QString::fromUtf8(kNoValidUrlMessage)});
    QVERIFY(!window->controller().running());
    QVERIFY(window->resultsGrid()->resultsModel().placeholder());
  }

  // One row is one filter: the choice, the keys typed, which box is ticked, what the edit box
  // keeps of the keys, and the paths that stay visible. The paths are a set because the order in
  // which the URLs finish is not fixed.
  void filterCases_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<Paths>("shown");
    // Of 200, 404, 500, 301 and 302 only 404 begins with 4. The inverted case that follows has to
    // show exactly the other four.
    QTest::newRow("status code begins with") << 4 << "4" << false << "4" << Paths{"/b"};
    QTest::newRow("status code inverted") << 4 << "4" << true << "4" << Paths{"/a", "/c", "/r1", "/l1"};
    // The k is dropped, leaving 10. /a with its 5 bytes passes and /b with 120 does not; /c sent
    // no length and passes as well.
    QTest::newRow("size keeps digits only, no size passes") << 6 << "1k0" << false << "10"
                                                            << Paths{"/a", "/c", "/r1", "/l1"};
    // What the box keeps is the point of this case: the x goes and the separator stays. With 9.5
    // in the box all five lines pass.
    QTest::newRow("response keeps its decimal separator") << 2 << "9x.5" << false << "9.5"
                                                          << Paths{"/a", "/b", "/c", "/r1", "/l1"};
    QTest::newRow("redirects text finds loops") << 8 << "Loop" << false << "Loop" << Paths{"/l1"};
    // /a, /b and /c had no redirect. /r1 had two, and the text of /l1 does not match 0 either.
    QTest::newRow("redirects count") << 8 << "0" << false << "0" << Paths{"/a", "/b", "/c"};
    // Only /a sends a Content-Type. It says text/html, so the upper-case text matches only when
    // case is ignored.
    QTest::newRow("type contains ignoring case") << 3 << "HTML" << false << "HTML" << Paths{"/a"};
    QTest::newRow("header is column 12") << 12 << "content-length: 120" << false << "content-length: 120"
                                         << Paths{"/b"};
  }
  // Each case ticks one box, then the other, then picks choice 0, and checks the visible lines
  // after each step. CheckBox1 applies the filter as it is and CheckBox2 inverts it.
  void filterCases() {
    QFETCH(int, choice);
    QFETCH(QString, typed);
    QFETCH(bool, inverted);
    QFETCH(QString, boxText);
    QFETCH(Paths, shown);
    auto window = makeWindow();
    scanAll(*window);
    typeFilter(*window, choice, typed.toUtf8().constData());
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), boxText);
    QCOMPARE(window->resultsGrid()->model()->rowCount(), 5);  // typing alone filters nothing
    window->findChild<QCheckBox*>(inverted ? QStringLiteral("CheckBox2") : QStringLiteral("CheckBox1"))->click();
    const std::vector<std::string> paths = shownPaths(window->resultsGrid());
    QCOMPARE(Paths(paths.begin(), paths.end()), shown);
    // The total stays at 5 under a filter; only the count of shown lines follows it. The text is
    // in the settings at once, filed under its choice, without waiting for the window to close.
    QCOMPARE(label(*window, "Label5"), QStringLiteral("5"));
    QCOMPARE(label(*window, "Label6"), QString::number(shown.size()));
    QCOMPARE(window->settings().FilterTexts[size_t(choice)], boxText.toStdString());

    // The other box takes over; "Don't Filter" shows everything again.
    window->findChild<QCheckBox*>(inverted ? QStringLiteral("CheckBox1") : QStringLiteral("CheckBox2"))->click();
    // The boxes exclude each other: ticking the second has to untick the first, or both filters
    // would claim the grid.
    QVERIFY(!window->findChild<QCheckBox*>(inverted ? QStringLiteral("CheckBox2") : QStringLiteral("CheckBox1"))
                 ->isChecked());
    // The second box shows exactly the lines the first one hid: for status "4" that is 1 line in
    // one state and 4 in the other. A case that shows all five leaves 0.
    QCOMPARE(window->resultsGrid()->model()->rowCount(), 5 - int(shown.size()));
    bar(*window)->pickChoice(0);
    QCOMPARE(window->resultsGrid()->model()->rowCount(), 5);
    QVERIFY(!window->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->isChecked());
    QVERIFY(!window->findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->isChecked());
  }

  // The first window writes its settings on close and is destroyed at the end of the block; the
  // second reads them from the same folder. The caption "Contains:" belongs to choice 1, so it
  // shows that the choice was really applied and not just put in the combo box.
  void filterTextAndChoiceSurviveARestart() {
    {
      auto window = makeWindow();
      scan(*window, {"/a"});
      typeFilter(*window, 1, "abc");
      QVERIFY(window->close());
    }
    auto window = makeWindow();
    QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("ComboBox1"))->currentIndex(), 1);
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("abc"));
    QCOMPARE(label(*window, "Label1"), QStringLiteral("Contains:"));
  }

  void sortsByStatusAndRedirects() {
    auto window = makeWindow();
    scanAll(*window);
    ResultsGrid* grid = window->resultsGrid();
    // The key is the first answer of each chain, not its last: 500, 404, 302, 301, 200 from the
    // top. All five differ, so the result does not depend on the order in which the URLs finished.
    // The second click turns it round.
    clickHeader(grid, kStatusColumn);
    QCOMPARE(shownPaths(grid), (std::vector<std::string>{"/c", "/b", "/l1", "/r1", "/a"}));
    clickHeader(grid, kStatusColumn);
    QCOMPARE(shownPaths(grid), (std::vector<std::string>{"/a", "/r1", "/l1", "/b", "/c"}));
    // Another column sorts ascending at the first click; equal keys keep
    // their order.
    clickHeader(grid, kRedirectsColumn);
    // /a, /b and /c have the same count, 0, and stay in the order the previous sort gave them. The
    // loop and the two redirects of /r1 stand before them.
    QCOMPARE(shownPaths(grid), (std::vector<std::string>{"/l1", "/r1", "/a", "/b", "/c"}));
    QCOMPARE(grid->horizontalHeader()->sortIndicatorSection(), kRedirectsColumn);

    // A damaged Redirects text is an error; no line is lost or repeated.
    window->data().resultRows.at(grid->resultsModel().rowAt(modelRowOf(grid, "/b"))).redirects = "x  Loop";
    clickHeader(grid, kRedirectsColumn);
    // The first message is the completion of the scan, the second the sort's error. The lines keep
    // the order they had, and updates must be on again, or the grid would stay frozen after a
    // failed sort.
    QCOMPARE(m_prompts.messages.size(), 2);
    QCOMPARE(m_prompts.messages.last(), QStringLiteral("'x' is not a valid integer value"));
    QCOMPARE(shownPaths(grid), (std::vector<std::string>{"/l1", "/r1", "/a", "/b", "/c"}));
    QVERIFY(grid->updatesEnabled());
  }

  // A pick in the results grid fills the chain pane and the raw header window; a pick in the pane
  // changes only the header window. Neither brings that window up: it takes a double-click on a
  // Header cell.
  void chainPaneAndRawHeaderFollowThePick() {
    auto window = makeWindow();
    scanAll(*window);
    ResultsGrid* grid = window->resultsGrid();
    ResultsGrid* chain = window->chainGrid();
    click(grid, "/r1");
    QCOMPARE(shownPaths(chain), (std::vector<std::string>{"/r1", "/r2", "/a2"}));
    // Each step names the URL its Location led to, made absolute: "/r2" in the answer of /r1 is
    // shown as the full URL. The last step has nowhere to go, so its cell is empty.
    QCOMPARE(chain->model()->index(0, 6).data().toString(), QString::fromStdString(url("/r2")));
    QCOMPARE(chain->model()->index(2, 6).data().toString(), QString());
    RawHeaderWindow* raw = window->rawHeaderWindow();
    QCOMPARE(raw->windowTitle(), QString::fromStdString("Received Header from:  " + url("/r1")));
    QVERIFY(raw->text().starts_with("HTTP/1.1 301 Moved\r\n"));
    QVERIFY(!raw->isVisible());

    click(chain, "/r2");
    // The caption tells the two sources apart: a pick in the results grid has the words "Received
    // Header from:" before the URL, a pick in the chain pane has the URL alone.
    QCOMPARE(raw->windowTitle(), QString::fromStdString(url("/r2")));
    QVERIFY(raw->text().starts_with("HTTP/1.1 302 Found\r\n"));
    // Its header clicks do not reorder it.
    clickHeader(chain, kStatusColumn);
    QCOMPARE(shownPaths(chain), (std::vector<std::string>{"/r1", "/r2", "/a2"}));

    // The keyboard moves the pick too.
    grid->setFocus();
    click(grid, "/a");
    // The place of /a depends on which answer came first, so the test goes one line down, or one
    // up when /a is the last of the five.
    const int below = modelRowOf(grid, "/a") + 1 < 5 ? modelRowOf(grid, "/a") + 1 : modelRowOf(grid, "/a") - 1;
    QTest::keyClick(grid, below > modelRowOf(grid, "/a") ? Qt::Key_Down : Qt::Key_Up);
    // focusedRow() gives a result row and not a place in the grid, hence rowAt on the other side.
    // The first line of the pane is that same row, as a chain starts with its origin.
    QCOMPARE(grid->focusedRow(), grid->resultsModel().rowAt(below));
    QCOMPARE(chain->resultsModel().lines().front().row, grid->resultsModel().rowAt(below));

    // A double-click on a Header cell shows the window; elsewhere nothing.
    const QPoint elsewhere = cellCenter(grid, 0, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, elsewhere);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, elsewhere);
    QVERIFY(!raw->isVisible());
    // The Header column lies far to the right, and a click at a place outside the viewport would
    // hit no cell.
    grid->scrollTo(grid->model()->index(0, kHeaderColumn));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCenter(grid, 0, kHeaderColumn));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCenter(grid, 0, kHeaderColumn));
    QVERIFY(raw->isVisible());
    window->findChild<QPushButton*>(QStringLiteral("Button7"))->click();
    QVERIFY(!raw->isVisible());
  }

  // What the screen shows of a megabyte line is cut, with the characters
  // left out counted; every copy takes the bytes as received.
  void longLinesAreShownCutAndCopiedWhole() {
    auto window = makeWindow();
    RawHeaderWindow* raw = window->rawHeaderWindow();
    // The window is shown before the scan so that picking the long line also makes it lay out and
    // paint the text, not just store it.
    raw->show();
    QVERIFY(QTest::qWaitForWindowExposed(raw));
    scan(*window, {"/long", "/far"});
    ResultsGrid* grid = window->resultsGrid();
    ResultsGrid* chain = window->chainGrid();
    GridMenu* menu = window->gridMenu();
    const QString mark = QStringLiteral(" \u2026 [%1 more characters]");
    // The allowance of 30 covers the mark: 4 characters before the number, up to 7 digits and 17
    // after it make 28. The size check catches a cell that carries the mark but was not shortened.
    const auto isCut = [&](const QString& shown, const std::string& start, qsizetype leftOut) {
      return shown.size() <= kShownCellLength + 30 && shown.startsWith(QString::fromStdString(start)) &&
             shown.endsWith(mark.arg(leftOut));
    };

    click(grid, "/long");
    // The stored header is the yardstick for every copy below, so it is first checked to hold the
    // whole million characters itself.
    const std::string header = window->data().resultRows[grid->focusedRow()].header;
    QVERIFY(header.find("X-Long: " + std::string(kLongLine, 'x') + "\r\nContent-Length: 0\r\n") != std::string::npos);
    QCOMPARE(raw->text(), header);
    const QString memo = raw->findChild<QPlainTextEdit*>(QStringLiteral("DisplayMemo"))->toPlainText();
    // The limit applies to the line with its name: 8 characters go to "X-Long: " and the x's get
    // the rest. Those left out are therefore kLongLine less the shown x's, which is where the + 8
    // comes from.
    QVERIFY(memo.contains(QStringLiteral("X-Long: ") + QString(kShownLineLength - 8, QLatin1Char('x')) +
                          mark.arg(kLongLine - kShownLineLength + 8)));
    // Each line is cut by itself, so the short field after the long one can still be read. A cut
    // of the whole text would have lost it.
    QVERIFY(memo.contains(QStringLiteral("Content-Length: 0")));
    QVERIFY(memo.size() < kShownLineLength + 200);
    QTest::qWait(0);  // the window paints the cut text
    // Looked up from the raw header window, since the main window has a Button1 too.
    raw->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), header);

    const int longRow = modelRowOf(grid, "/long");
    // The cell is cut over the header as a whole, line ends included, so the number left out is
    // counted from the full header and not from the long line.
    QVERIFY(isCut(grid->model()->index(longRow, kHeaderColumn).data().toString(), "HTTP/1.1 200 OK\r\nX-Long: xxx",
                  qsizetype(header.size()) - kShownCellLength));
    grid->scrollTo(grid->model()->index(longRow, kHeaderColumn));
    // The Copy button has just put the same header on the clipboard. Without clearing it, the
    // comparison below would hold even if the cell were not copied.
    QGuiApplication::clipboard()->clear();
    QVERIFY(rightClick(grid, cellCenter(grid, longRow, kHeaderColumn)));
    menu->CopyCellcontent1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), header);

    // The Location: the first step's Next URL, the hop's URL, the window's
    // caption at a click on the hop, and the hint over the cell.
    grid->scrollTo(grid->model()->index(0, 0));
    click(grid, "/far");
    const std::string location = "ftp://127.0.0.1/" + std::string(kLongLocation, 'y');
    // The location has 16 + 60000 characters. All of them are ASCII, so the size in bytes is also
    // the number of characters the mark counts.
    const qsizetype leftOut = qsizetype(location.size()) - kShownCellLength;
    QVERIFY(isCut(chain->model()->index(0, 6).data().toString(), "ftp://127.0.0.1/yyy", leftOut));
    QVERIFY(isCut(chain->model()->index(1, 0).data().toString(), "ftp://127.0.0.1/yyy", leftOut));
    QVERIFY(isCut(chain->hintAt(cellCenter(chain, 1, 0)), "ftp://127.0.0.1/yyy", leftOut));
    // Any cell of the hop's line picks it; the caption then takes the hop's URL, cut to the same
    // limit as the cells.
    QTest::mouseClick(chain->viewport(), Qt::LeftButton, {}, cellCenter(chain, 1, kStatusColumn));
    QVERIFY(isCut(raw->windowTitle(), "ftp://127.0.0.1/yyy", leftOut));
    QVERIFY(rightClick(chain, cellCenter(chain, 0, 6)));
    menu->CopyCellcontent1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), location);
    // Copy All takes both steps of the chain, the second with its full URL, each ended by "\r\n".
    menu->CopyAllURLs1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), url("/far") + "\r\n" + location + "\r\n");
  }

  // Selects /a, /b and /c, then hides /b with the inverted filter. The commands must leave out the
  // hidden line, yet its selection has to come back with it, unless a plain click made a new
  // selection in between.
  void copyCommandsSkipHiddenLinesAndKeepSelections() {
    auto window = makeWindow();
    scanAll(*window);
    ResultsGrid* grid = window->resultsGrid();
    click(grid, "/a");
    click(grid, "/b", Qt::ControlModifier);
    click(grid, "/c", Qt::ControlModifier);
    typeFilter(*window, 4, "4");
    window->findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->click();  // hides /b
    QCOMPARE(grid->model()->rowCount(), 4);

    GridMenu* menu = window->gridMenu();
    // A right-click leaves the selection as it is.
    QVERIFY(rightClick(grid, cellCenter(grid, modelRowOf(grid, "/r1"), 0)));
    // Two, because the view selects only lines it shows: /a and /c. /r1, the line under the
    // right-click, is not added.
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 2);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QVERIFY(rightClick(grid, cellCenter(grid, modelRowOf(grid, "/c"), 0)));
    QVERIFY(menu->CopyURL1->isEnabled());
    menu->CopyURL1->trigger();
    std::string expected;
    // The expected text is built from the lines as they stand, because the order of the finished
    // URLs differs from run to run.
    for (const std::string& path : shownPaths(grid))
      if (path == "/a" || path == "/c") expected += url(path.c_str()) + "\r\n";
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), expected);

    // "All" means all visible lines: /r1 and /l1 come in though they are not selected, and /b
    // stays out.
    menu->CopyAllURLs1->trigger();
    expected.clear();
    for (const std::string& path : shownPaths(grid)) expected += url(path.c_str()) + "\r\n";
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), expected);

    // Copy Cell content takes the cell under the right-click, in full.
    QVERIFY(rightClick(grid, cellCenter(grid, modelRowOf(grid, "/c"), kStatusColumn)));
    menu->CopyCellcontent1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("500"));

    // Run Selected hands off the visible selected lines only.
    QVERIFY(rightClick(grid, cellCenter(grid, 0, 0)));
    // The selected URLs are written to temporary.dat, where a window reads them at its start, and
    // then the instance starter is called. Here it only counts, so the file is still there to be
    // read.
    menu->Runselectedinnweinstance1->trigger();
    QCOMPARE(m_instancesStarted, 1);
    QFile handoff(m_folder->filePath(QStringLiteral("temporary.dat")));
    QVERIFY(handoff.open(QIODevice::ReadOnly));
    expected.clear();
    for (const std::string& path : shownPaths(grid))
      if (path == "/a" || path == "/c") expected += url(path.c_str()) + "\r\n";
    QCOMPARE(handoff.readAll().toStdString(), expected);

    // The hidden selected line is selected again once shown.
    bar(*window)->pickChoice(0);
    QCOMPARE(grid->model()->rowCount(), 5);
    // Three again: the model kept /b selected while it was hidden, and the view took it over when
    // the line returned.
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    Paths selectedPaths;
    for (const QModelIndex& index : selected) selectedPaths.insert(shownPaths(grid)[size_t(index.row())]);
    QCOMPARE(selectedPaths, (Paths{"/a", "/b", "/c"}));

    // A plain click selects that line alone, hidden ones included.
    window->findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->click();
    // The click is made while /b is hidden and the filter is lifted afterwards. One selected line
    // then proves that the hidden selection was dropped as well.
    click(grid, "/r1");
    bar(*window)->pickChoice(0);
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);

    // Below the last line there is no cell: the clipboard stays.
    QVERIFY(rightClick(grid, QPoint(10, grid->viewport()->height() - 3)));
    // The menu opens in the empty area too and the selection stays. The clipboard still holds the
    // "500" copied before, as there is no cell to take.
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);
    menu->CopyCellcontent1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("500"));
  }

  // "Run Selected in a new instance" hands off the lines the grid shows
  // highlighted: all of them after Ctrl+A, the one clicked when it was
  // already part of the selection.
  void runSelectedHandsOffTheHighlightedLines() {
    auto window = makeWindow();
    scanAll(*window);
    ResultsGrid* grid = window->resultsGrid();
    GridMenu* menu = window->gridMenu();
    QFile handoff(m_folder->filePath(QStringLiteral("temporary.dat")));
    // Right-clicks /c both times, selected or not: the commands go by the selection and not by the
    // line under the mouse. A failing QVERIFY leaves only this lambda.
    const auto handedOff = [&] {
      QVERIFY(rightClick(grid, cellCenter(grid, modelRowOf(grid, "/c"), 0)));
      QVERIFY(menu->Runselectedinnweinstance1->isEnabled());
      menu->Runselectedinnweinstance1->trigger();
      QVERIFY(handoff.open(QIODevice::ReadOnly));
    };

    click(grid, "/b");
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    handedOff();
    std::string expected;
    for (const std::string& path : shownPaths(grid)) expected += url(path.c_str()) + "\r\n";
    QCOMPARE(handoff.readAll().toStdString(), expected);
    // The file is removed so that the second round can only open one that was written anew.
    handoff.close();
    QVERIFY(handoff.remove());

    // After Ctrl+A this line is already selected. A plain click has to narrow the selection to it
    // at once, otherwise all five URLs would be handed off again.
    click(grid, "/r1");
    handedOff();
    QCOMPARE(handoff.readAll().toStdString(), url("/r1") + "\r\n");
    QCOMPARE(m_instancesStarted, 2);
  }

  // The menu opened with the keyboard's menu key, which makes no mouse press:
  // "Copy Cell content" takes the cell of the last right-click, which must
  // still name the line that was clicked after the lines moved, or nothing
  // once that line is gone.
  void copyCellContentKeepsToTheClickedLine_data() {
    // "change" says what happens between the right-click and the menu key, "copied" what the
    // clipboard holds in the end. "unchanged" is the text the test puts there itself, so it stands
    // for nothing copied.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("copied");
    QTest::newRow("results grid sorted") << "sort" << "500";
    QTest::newRow("results grid filtered") << "filter" << "500";
    QTest::newRow("chain pane filled with another chain") << "other chain" << "unchanged";
    QTest::newRow("grids cleared by a new scan") << "new scan" << "unchanged";
  }
  void copyCellContentKeepsToTheClickedLine() {
    QFETCH(QString, change);
    QFETCH(QString, copied);
    auto window = makeWindow();
    scanAll(*window);
    ResultsGrid* grid = window->resultsGrid();
    ResultsGrid* chain = window->chainGrid();
    // Sorting first gives a known order, with /c in the top line and /l1 right above /r1. Both are
    // relied on by the steps below.
    clickHeader(grid, kStatusColumn);
    QCOMPARE(shownPaths(grid), (std::vector<std::string>{"/c", "/b", "/l1", "/r1", "/a"}));
    click(grid, "/r1");
    const bool inChain = change == QLatin1String("other chain");
    ResultsGrid* hitGrid = inChain ? chain : grid;
    // The remembered cell is the status of /c, 500, in the results grid, or that of /r1's first
    // step in the chain pane.
    QVERIFY(rightClick(hitGrid, cellCenter(hitGrid, modelRowOf(hitGrid, inChain ? "/r1" : "/c"), kStatusColumn)));

    if (change == QLatin1String("sort")) {
      // /c moves from the top line to the bottom. A cell remembered by its place would now belong
      // to /a and copy 200.
      clickHeader(grid, kStatusColumn);  // the other way round: /c last, /a first
    } else if (change == QLatin1String("filter")) {
      typeFilter(*window, 4, "4");
      window->findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->click();  // hides /b, before /c
    } else if (inChain) {
      grid->setFocus();
      // The pane now has a line of /l1 where /r1 was. Copying its 302 would be wrong, as the
      // clicked line is no longer there.
      QTest::keyClick(grid, Qt::Key_Up);  // from /r1 to /l1, whose chain replaces the pane's
      QCOMPARE(shownPaths(chain).front(), std::string("/l1"));
    } else {
      // /c is scanned again, but its line is a new one. The remembered cell belonged to the old
      // results and must not attach itself to the same URL or place.
      scan(*window, {"/l1", "/b", "/c"});
    }

    // Set only now, because the new scan loads its own URLs through the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    hitGrid->setFocus();
    // A request with the keyboard as its reason, sent straight to the grid. Its position lies near
    // the corner and must not be taken for a clicked cell.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5), hitGrid->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(hitGrid, &menuKey);
    QVERIFY(window->gridMenu()->isVisible());
    window->gridMenu()->CopyCellcontent1->trigger();
    window->gridMenu()->hide();
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
  }

  // The chain pane is filled by the pick but has no selected line of its own. The selected line of
  // the results grid does not count for it, so its selection items are greyed while Copy All still
  // works.
  void selectedItemsAreGreyedWithoutSelection() {
    auto window = makeWindow();
    scan(*window, {"/a", "/r1"});
    ResultsGrid* chain = window->chainGrid();
    QVERIFY(!rightClick(chain, QPoint(10, 10)));  // the empty chain pane
    click(window->resultsGrid(), "/r1");
    QVERIFY(rightClick(chain, cellCenter(chain, 1, 0)));
    QVERIFY(!window->gridMenu()->CopyURL1->isEnabled());
    QVERIFY(!window->gridMenu()->Runselectedinnweinstance1->isEnabled());
    window->gridMenu()->CopyAllURLs1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), url("/r1") + "\r\n" + url("/r2") + "\r\n" + url("/a2") + "\r\n");
    window->gridMenu()->CopyCellcontent1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), url("/r2"));
    // An empty cell copies nothing: the clipboard keeps the /r2 of the copy before instead of
    // being emptied.
    QVERIFY(rightClick(chain, cellCenter(chain, 2, 6)));  // the last step's empty Next URL
    window->gridMenu()->CopyCellcontent1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), url("/r2"));
  }

  // The file is there before the window, as another instance would have left it. It is gone as
  // soon as the window exists, so a later start does not scan it again. Of the three URLs two
  // remain: /A counts as the same as /a.
  void handedOverUrlsAreScannedAtStart() {
    QFile file(m_folder->filePath(QStringLiteral("temporary.dat")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(url("/a") + "\r\n" + url("/b") + "\r\n" + url("/A") + "\r\n"));
    file.close();
    auto window = makeWindow();
    QVERIFY(!file.exists());
    QVERIFY(waitFor([&] { return m_prompts.messages.contains(QStringLiteral("Trelvo has finished!")); }));
    QCOMPARE(window->resultsGrid()->model()->rowCount(), 2);
  }

  void hintsOnlyWhereTheColumnCutsTheText() {
    auto window = makeWindow();
    // Column widths and cell positions are settled only once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    scan(*window, {"/a"});
    ResultsGrid* grid = window->resultsGrid();
    const auto hintAt = [&](int column) { return grid->hintAt(cellCenter(grid, 0, column)); };
    QCOMPARE(hintAt(0), QString());  // the URL fits
    const int urlWidth = grid->fontMetrics().horizontalAdvance(QString::fromStdString(url("/a")));
    // A text fits when the column has at least 18 pixels more than the text needs. A URL 150
    // pixels wide gives no hint at 168 and one at 167.
    grid->setColumnWidth(0, urlWidth + 18);
    QCOMPARE(hintAt(0), QString());
    grid->setColumnWidth(0, urlWidth + 17);
    QCOMPARE(hintAt(0), QString::fromStdString(url("/a")));
    // Far too narrow for its text, and still without a hint: this column is left out whatever its
    // width.
    grid->setColumnWidth(10, 10);
    QCOMPARE(hintAt(10), QString());  // never over "Protocol"
  }

  // The five lines of settings2.dat are left, top, width, height and whether the window was open,
  // -1 for yes and 0 for no.
  void rawHeaderWindowComesBackWhereItWas() {
    QFile file(m_folder->filePath(QStringLiteral("settings2.dat")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("100\r\n120\r\n300\r\n250\r\n-1\r\n");
    file.close();
    auto window = makeWindow();
    RawHeaderWindow* raw = window->rawHeaderWindow();
    QVERIFY(raw->isVisible());
    QCOMPARE(raw->size(), QSize(300, 250));
    QCOMPARE(raw->text(), std::string());
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // With no header to copy, the button leaves the clipboard as it was.
    raw->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    raw->resize(320, 260);
    QVERIFY(window->close());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Splitting at "\n" leaves the "\r" on each piece, so it belongs to the expected values.
    // Pieces 2 to 4 are width, height and the open flag.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.mid(2, 3), (QList<QByteArray>{"320\r", "260\r", "-1\r"}));
  }

  // The Copy button never covers the header it copies: not at the designed
  // size, not at the smallest, where a status line reaches across the memo.
  void rawHeaderCopyButtonLeavesTheTextClear() {
    auto window = makeWindow();
    RawHeaderWindow* raw = window->rawHeaderWindow();
    // The status line is long enough to reach under the place of the button; a short one could not
    // show an overlap.
    raw->ShowRowHeader("HTTP/1.1 200 OK with a reason phrase long enough to reach the right edge\r\n", "x");
    raw->show();
    QVERIFY(QTest::qWaitForWindowExposed(raw));
    auto* memo = raw->findChild<QPlainTextEdit*>(QStringLiteral("DisplayMemo"));
    auto* copy = raw->findChild<QPushButton*>(QStringLiteral("Button1"));
    // The designed size, the smallest and a large one. The resize may arrive late, so the geometry
    // is read only after the window has reported the new size.
    for (const QSize size : {QSize(379, 296), QSize(200, 200), QSize(900, 700)}) {
      raw->resize(size);
      QVERIFY(waitFor([&] { return raw->size() == size; }));
      QTest::qWait(0);
      // Both rectangles are mapped to the window, as child positions count from their own parents.
      // The viewport is used for the memo because that is where its text is drawn.
      const QRect text(memo->viewport()->mapTo(raw, QPoint(0, 0)), memo->viewport()->size());
      const QRect button(copy->mapTo(raw, QPoint(0, 0)), copy->size());
      QVERIFY2(!text.intersects(button), qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
      QVERIFY(raw->rect().contains(button));
      QVERIFY(copy->width() >= 75 && copy->height() >= 25);
      // The memo still takes the rest of the window.
      QVERIFY(memo->width() >= raw->width() - 2 && memo->height() >= raw->height() - copy->height() - 8);
    }
  }

  // A damaged settings2.dat: whatever it holds, both windows come up wholly
  // on the screen present (the offscreen platform's one), at a size between
  // their minimum and the screen's, the lines before a bad one still apply,
  // and the place saved at close puts the Raw Header window on the screen.
  void damagedRawHeaderPlaceComesUpOnTheScreen_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QPoint>("keptPos");  // where the window must stay, or kAnyPos
    QTest::addColumn<QSize>("keptSize");  // the size it must keep, or an invalid size
    QTest::addColumn<bool>("fault");      // an error is shown
    QTest::addColumn<bool>("visible");
    // Too large but at a usable place: the position 0,0 is kept and only the size has to give way.
    // The invalid QSize means that the size is not compared.
    QTest::newRow("30000 by 30000") << QByteArray("0\r\n0\r\n30000\r\n30000\r\n-1\r\n") << QPoint(0, 0) << QSize()
                                    << false << true;
    // The size is fine and the position is not, so the window is moved and stays 300 by 250.
    QTest::newRow("far off, negative") << QByteArray("-30000\r\n-30000\r\n300\r\n250\r\n-1\r\n") << kAnyPos
                                       << QSize(300, 250) << false << true;
    QTest::newRow("over the right edge") << QByteArray("700\r\n100\r\n300\r\n250\r\n0\r\n") << kAnyPos
                                         << QSize(300, 250) << false << false;
    QTest::newRow("largest numbers")
        << QByteArray("2147483647\r\n2147483647\r\n2147483647\r\n2147483647\r\n-1\r\n") << kAnyPos << QSize()
        << false << true;
    // These still fit an int, so they are read without an error; the size is then raised to the
    // minimum, 200 by 200. A fifth line of 0 leaves the window closed.
    QTest::newRow("smallest numbers")
        << QByteArray("-2147483648\r\n-2147483648\r\n-2147483648\r\n-2147483648\r\n0\r\n") << kAnyPos
        << QSize(200, 200) << false << false;
    // 2^31 is no int: the lines before it apply, the rest keep the design values.
    QTest::newRow("2^31") << QByteArray("100\r\n120\r\n2147483648\r\n250\r\n-1\r\n") << QPoint(100, 120)
                          << QSize(379, 296) << true << false;
    // Left, top and width apply, and the height keeps its design value, 296. The open flag was not
    // reached, so the window stays hidden.
    QTest::newRow("too few lines") << QByteArray("100\r\n120\r\n300\r\n") << QPoint(100, 120) << QSize(300, 296)
                                   << true << false;
  }
  void damagedRawHeaderPlaceComesUpOnTheScreen() {
    QFETCH(QByteArray, file);
    QFETCH(QPoint, keptPos);
    QFETCH(QSize, keptSize);
    QFETCH(bool, fault);
    QFETCH(bool, visible);
    QFile settings2(m_folder->filePath(QStringLiteral("settings2.dat")));
    QVERIFY(settings2.open(QIODevice::WriteOnly));
    settings2.write(file);
    settings2.close();

    auto window = makeWindow();
    RawHeaderWindow* raw = window->rawHeaderWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame is tested and not just the inner area: a title bar outside the screen would leave
    // the user no way to move the window.
    const auto onScreen = [&](const QWidget* w) {
      return screen.contains(w->frameGeometry()) && w->width() >= w->minimumWidth() &&
             w->height() >= w->minimumHeight();
    };
    const auto frameOf = [](const QWidget* w) {
      const QRect f = w->frameGeometry();
      return QStringLiteral("frame at %1,%2 %3x%4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()).toUtf8();
    };
    QVERIFY2(onScreen(window.get()), frameOf(window.get()).constData());
    QVERIFY2(onScreen(raw), frameOf(raw).constData());
    // kAnyPos and an invalid size switch the comparison off where the data names no exact value;
    // onScreen has then already tested the bounds.
    if (keptPos != kAnyPos) QCOMPARE(raw->pos(), keptPos);
    if (keptSize.isValid()) QCOMPARE(raw->size(), keptSize);
    QCOMPARE(raw->isVisible(), visible);
    QCOMPARE(m_prompts.messages.size(), fault ? 1 : 0);

    // The saved position is that of the frame, the saved size that of the inner area. The
    // difference is kept so that the full frame can be rebuilt from the file below. All of it is
    // read before the window closes.
    const QSize frame = raw->frameGeometry().size() - raw->size();
    const QPoint pos = raw->pos();
    const QSize size = raw->size();
    QVERIFY(window->close());
    QVERIFY(settings2.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = settings2.readAll().split('\n');
    // Five lines, each ended by a line break, and the empty piece after the last one.
    QCOMPARE(lines.size(), 6);
    QVector<int> saved;
    for (int i = 0; i < 4; ++i) saved << lines[i].trimmed().toInt();
    // A repaired place is what gets saved, so the damaged numbers are gone at the next start.
    QCOMPARE(QRect(saved[0], saved[1], saved[2], saved[3]), QRect(pos, size));
    QVERIFY(screen.contains(QRect(QPoint(saved[0], saved[1]), QSize(saved[2], saved[3]) + frame)));
  }

  // A bulk update switches the grid's repainting off. guarded() shows the error's text and has to
  // end an update left open by the code that threw, or the grid would not repaint again.
  void errorsAreShownAndEndBulkUpdates() {
    auto window = makeWindow();
    window->resultsGrid()->beginBulkUpdate();
    window->guarded([] { throw Error("It went wrong"); });
    QCOMPARE(m_prompts.messages, QStringList{QStringLiteral("It went wrong")});
    QVERIFY(window->resultsGrid()->updatesEnabled());
  }

  void ctrlAltF9TogglesTheDiagnostics() {
    auto window = makeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    auto* active = window->findChild<QPushButton*>(QStringLiteral("Button8"));
    QVERIFY(!memo->isVisible());
    // The toggle acts on the release of the key, so no press is sent. The event goes to the
    // window's handle and not to a widget, so it takes the same way as a real key whatever has the
    // focus.
    QTest::keyRelease(window->windowHandle(), Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(memo->isVisible() && active->isVisible());
    QVERIFY(window->DiagnosticsOn());
    active->click();
    QVERIFY(!window->findChild<QPlainTextEdit*>(QStringLiteral("Memo2"))->toPlainText().isNull());
    // Control without Alt leaves the memo open, while Shift on top of both still toggles: the two
    // keys have to be held, and more are allowed.
    QTest::keyRelease(window->windowHandle(), Qt::Key_F9, Qt::ControlModifier);
    QVERIFY(memo->isVisible());
    QTest::keyRelease(window->windowHandle(), Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QVERIFY(!memo->isVisible());
  }
};

// Supplies main() with a QApplication and runs the private slots in the order of their
// declaration. Q_OBJECT stands in a source file here, so the generated .moc has to be included
// after the class is complete.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
