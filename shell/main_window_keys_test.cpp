// The main window from the keyboard and at the screen sizes people use: the
// menus' mnemonics and the shortcuts, a whole session driven by keys alone,
// the share of the height the grids get, the status bar during a scan, the
// sort mark and the file dialogs' start. Offscreen, against a fixture server
// on 127.0.0.1 and files in a temporary folder.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <memory>

#include "base/text_utils.h"
#include "reports/report_file.h"
#include "results/results_model.h"
#include "scan/scan_controller.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"
#include "testing/fixture_server.h"
#include "testing/wait_for.h"
#include "views/filter_bar.h"
#include "views/grid_menu.h"
#include "views/results_grid.h"

namespace {

QByteArray Reply(const char* status, const char* fields = "") {
  return QByteArray("HTTP/1.1 ") + status + "\r\n" + fields + "\r\n";
}

const QString kFinished = QStringLiteral("Trelvo has finished!");
const QDate kScanDay(2026, 12, 18);

// The letter after the single '&' of a caption; 0 when there is none or more
// than one.
QChar Mnemonic(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('&'));
  if (at < 0 || at + 1 >= text.size() || text.indexOf(QLatin1Char('&'), at + 1) >= 0) return {};
  return text[at + 1].toLower();
}

}  // namespace

class MainWindowKeysTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MainWindow> makeWindow(UserPrompts& prompts) {
    auto window = std::make_unique<MainWindow>(prompts, m_folder->path());
    window->setProcessEnder([this] { ++m_processEnds; });
    window->setInstanceStarter([] {});
    window->setToday([] { return kScanDay; });
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) qWarning("the window did not become active");
    return window;
  }
  std::unique_ptr<MainWindow> makeWindow() { return makeWindow(m_prompts); }
  // The window as it is maximised on a screen of that size (a title bar and
  // a panel take about 60 pixels of its height).
  void placeOnScreen(MainWindow& window, QSize screen) {
    window.setWindowState(Qt::WindowNoState);
    window.resize(screen.width(), screen.height() - 60);
    QVERIFY(waitFor([&] { return window.size() == QSize(screen.width(), screen.height() - 60); }));
    QApplication::processEvents();
  }
  QAction* action(MainWindow& window, const char* name) { return window.findChild<QAction*>(QString::fromUtf8(name)); }
  void putOnClipboard(const std::vector<const char*>& paths) {
    QString text;
    for (const char* path : paths) text += QString::fromStdString(m_server.url(path)) + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
  }
  void scan(MainWindow& window, const std::vector<const char*>& paths) {
    putOnClipboard(paths);
    m_prompts.messages.clear();
    action(window, "LoadURLsfromclipboard1")->trigger();
    QVERIFY(waitFor([&] { return m_prompts.messages.contains(kFinished); }));
  }
  static QWidget* focused() { return QApplication::focusWidget(); }
  // How many whole lines the grid shows below its header.
  static int wholeLines(ResultsGrid* grid) {
    return grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize();
  }

  std::unique_ptr<QTemporaryDir> m_folder;
  RecordingPrompts m_prompts;
  FixtureServer m_server;
  int m_processEnds = 0;

 private slots:
  void initTestCase() {
    std::setlocale(LC_ALL, "C");
    initTextTables();
    QCoreApplication::setApplicationName(QStringLiteral("Trelvo"));
    m_server.route("/a", ScriptedResponse::send(Reply("200 OK", "Content-Length: 0\r\n")));
    m_server.route("/b", ScriptedResponse::send(Reply("404 Not Found", "Content-Length: 0\r\n")));
    m_server.route("/c", ScriptedResponse::send(Reply("500 Internal Server Error", "Content-Length: 0\r\n")));
    m_server.route("/r1", ScriptedResponse::send(Reply("301 Moved", "Location: /a\r\nContent-Length: 0\r\n")));
    m_server.route("/hang", ScriptedResponse::silent());
    QVERIFY(m_server.start());
  }
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_prompts = RecordingPrompts();
    m_processEnds = 0;
  }

  void menusKeepTheirCaptionsWithOneMnemonicLetterApiece() {
    auto window = makeWindow();
    struct Menu {
      const char* name;  // empty: the menu bar itself
      QStringList captions;
    };
    const std::vector<Menu> menus = {
        {"", {"Load and Check URLs", "Save/Load Report", "Settings", "View", "Help"}},
        {"URL1",
         {"Load URLs from clipboard (URLs line by line)", "Load URLs from file (txt,html,csv,xml)",
          "Load URLs from saved report", "Load URLs from sitemap URL...", "Re-check failed URLs",
          "Re-check failed and rate-limited (429) URLs"}},
        {"Save1",
         {"Open Report", "Save Report", "Save as CSV file", "Save Redirects as CSV file", "Save as HTML report...",
          "Compare with report..."}},
        {"Options1", {"Set Various Options", "Connections"}},
        {"View1", {"Summary"}},
        {"About1", {"How to guide", "Contact", "About"}},
        {"PopupMenu1",
         {"Copy All URLs", "Copy Selected URLs", "Run All in a new instance", "Run Selected in a new instance",
          "Re-check Selected URLs", "Copy Cell content"}},
    };
    for (const Menu& menu : menus) {
      const QString where = menu.name[0] ? QString::fromUtf8(menu.name) : QStringLiteral("menu bar");
      QWidget* owner = menu.name[0] ? static_cast<QWidget*>(window->findChild<QMenu*>(QString::fromUtf8(menu.name)))
                                    : window->menuBar();
      QVERIFY2(owner, qPrintable(where));
      QStringList shown;
      QSet<QChar> letters;
      for (QAction* item : owner->actions()) {
        if (item->isSeparator()) continue;
        const QString text = item->text();
        shown << QString(text).remove(QLatin1Char('&'));
        const QChar letter = Mnemonic(text);
        QVERIFY2(!letter.isNull(), qPrintable(where + QStringLiteral(": ") + text));
        QVERIFY2(!letters.contains(letter), qPrintable(where + QStringLiteral(": shared ") + letter));
        letters.insert(letter);
      }
      QCOMPARE(shown, menu.captions);
    }
  }

  void keysReachTheirCommands() {
    auto window = makeWindow();
    scan(*window, {"/a"});
    m_prompts.filters.clear();

    // Dialogs that are cancelled (no name queued) show which command asked.
    struct Case {
      QKeySequence key;
      QString filter;  // the file dialog the command opens
    };
    const std::vector<Case> dialogs = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("Trelvo file (*.trelvo)")},
        {QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("Trelvo file (*.trelvo)")},
        {QKeySequence(Qt::CTRL | Qt::Key_L),
         QStringLiteral("Text files (txt,xml,htm,html,csv) (*.txt *.xml *.html *.htm *.csv)")},
    };
    for (const Case& c : dialogs) {
      m_prompts.filters.clear();
      QTest::keySequence(window.get(), c.key);
      QCOMPARE(m_prompts.filters, QStringList{c.filter});
    }

    // The Summary panel comes and goes.
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_I));
    QVERIFY(waitFor([&] { return window->summaryDock()->isVisible(); }));
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_I));
    QVERIFY(waitFor([&] { return !window->summaryDock()->isVisible(); }));

    // Find puts the cursor into the filter text, its old text selected.
    auto* edit = window->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    edit->setText(QStringLiteral("old"));
    window->resultsGrid()->setFocus();
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QCOMPARE(focused(), edit);
    QCOMPARE(edit->selectedText(), QStringLiteral("old"));

    // Esc aborts a running scan, and only then does anything.
    putOnClipboard({"/hang"});
    m_prompts.messages.clear();
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    QVERIFY(window->controller().running());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(!window->controller().running());
    QCOMPARE(m_prompts.messages, QStringList{QStringLiteral("Trelvo has aborted scan!")});
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(m_prompts.messages.size(), 1);

    // Quit closes the window as its close box does.
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QCOMPARE(m_processEnds, 1);
  }

  void altAndF10OpenTheMenus() {
    auto window = makeWindow();
    QMenuBar* bar = window->menuBar();
    auto* urls = window->findChild<QMenu*>(QStringLiteral("URL1"));
    auto* reports = window->findChild<QMenu*>(QStringLiteral("Save1"));

    QTest::keyClick(window.get(), Qt::Key_F10);
    QVERIFY(waitFor([&] { return urls->isVisible(); }));
    QTest::keyClick(urls, Qt::Key_Escape);
    QVERIFY(waitFor([&] { return !urls->isVisible(); }));
    if (bar->activeAction()) QTest::keyClick(bar, Qt::Key_Escape);

    // Alt with a menu's letter opens that menu; in it, an item's letter
    // runs the item.
    QTest::keyClick(window.get(), Qt::Key_S, Qt::AltModifier);
    QVERIFY(waitFor([&] { return reports->isVisible(); }));
    m_prompts.filters.clear();
    QTest::keyClick(reports, Qt::Key_O);
    QVERIFY(waitFor([&] { return !reports->isVisible(); }));
    QCOMPARE(m_prompts.filters, QStringList{QStringLiteral("Trelvo file (*.trelvo)")});

    // Alt alone puts the keyboard into the menu bar; Down opens the menu.
    QTest::keyClick(window.get(), Qt::Key_Alt);
    QVERIFY(waitFor([&] { return bar->activeAction() == urls->menuAction(); }));
    QTest::keyClick(bar, Qt::Key_Down);
    QVERIFY(waitFor([&] { return urls->isVisible(); }));
    QTest::keyClick(urls, Qt::Key_Escape);
  }

  void copyKeyCopiesTheSelectedUrlsOfTheFocusedGrid() {
    auto window = makeWindow();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    ResultsGrid* grid = window->resultsGrid();
    // The placeholder lines have nothing to copy.
    grid->setFocus();
    QTest::keySequence(grid, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));

    scan(*window, {"/a", "/b", "/c"});
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Home);
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keySequence(grid, QKeySequence::Copy);
    const ResultsModel& model = grid->resultsModel();
    QCOMPARE(QGuiApplication::clipboard()->text().toStdString(),
             model.rows()[model.rowAt(0)].url + "\r\n" + model.rows()[model.rowAt(1)].url + "\r\n");
  }

  // Load, scan, filter and save with keys alone, through the real dialogs.
  void keyboardOnlyWalk() {
    DialogPrompts prompts;
    auto window = makeWindow(prompts);
    putOnClipboard({"/a", "/b", "/c", "/r1"});

    // Alt+L opens "Load and Check URLs", C its clipboard item: the scan runs.
    QTest::keyClick(window.get(), Qt::Key_L, Qt::AltModifier);
    auto* urls = window->findChild<QMenu*>(QStringLiteral("URL1"));
    QVERIFY(waitFor([&] { return urls->isVisible(); }));
    QTest::keyClick(urls, Qt::Key_C);
    // The end of the scan is a message box; Return closes it.
    QVERIFY(waitFor([&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QCOMPARE(box->text(), kFinished);
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    QCOMPARE(window->resultsGrid()->model()->rowCount(), 4);
    // A window manager hands the focus back to the window; offscreen, nothing does.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // Ctrl+F, then the column (Shift+Tab to the list, "S" for "Status
    // Code", the first choice with that letter), the text, and Tab and
    // Space for "Filter".
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QTest::keyClick(focused(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(focused(), Qt::Key_S);
    QCOMPARE(window->filterBar()->choice(), 4);
    QTest::keyClick(focused(), Qt::Key_Tab);
    QTest::keyClicks(focused(), QStringLiteral("404"));
    QTest::keyClick(focused(), Qt::Key_Tab);
    QTest::keyClick(focused(), Qt::Key_Space);
    QCOMPARE(window->resultsGrid()->model()->rowCount(), 1);

    // Ctrl+S: the dialog offers the list's name and the scan's day; the
    // name box takes a path typed over it, Return saves.
    const QString saved = m_folder->filePath(QStringLiteral("walk"));
    QString offered;
    QTimer typist;
    typist.setInterval(10);
    connect(&typist, &QTimer::timeout, this, [&] {
      QFileDialog* dialog = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
      if (!dialog) return;
      typist.stop();
      // A window manager gives the dialog the keyboard; offscreen, the test does.
      dialog->activateWindow();
      if (!waitFor([&] { return focused() && dialog->isAncestorOf(focused()); })) return dialog->reject();
      // The name box has the focus, with the offered name.
      auto* name = qobject_cast<QLineEdit*>(focused());
      if (!name) return dialog->reject();
      offered = name->text();
      QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(name, saved);
      QTest::keyClick(name, Qt::Key_Return);
    });
    typist.start();
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(offered, QStringLiteral("urls-2026-12-18.trelvo"));
    QVERIFY(QFile::exists(saved + QStringLiteral(".trelvo")));
    // The report holds every row, not only the filtered line.
    ResultRows read;
    ReadReport(read, saved + QStringLiteral(".trelvo"), [](int) {}, [](int, double) {});
    QCOMPARE(read.RowCount(), 5);
    QCOMPARE(prompts.lastFolder(), m_folder->path());
  }

  void gridsShareTheHeightAtEveryScreenSize() {
    struct Case {
      QSize screen;
      int minimumLines;  // whole lines the results grid shows at least
    };
    const std::vector<Case> cases = {{{1024, 600}, 12}, {{1280, 800}, 18}, {{1920, 1080}, 28}};
    auto window = makeWindow();
    for (const Case& c : cases) {
      placeOnScreen(*window, c.screen);
      ResultsGrid* grid = window->resultsGrid();
      const QString where = QStringLiteral("%1x%2").arg(c.screen.width()).arg(c.screen.height());
      QVERIFY2(wholeLines(grid) >= c.minimumLines,
               qPrintable(where + QStringLiteral(": %1 lines").arg(wholeLines(grid))));
      // The grid has most of the height, the chain pane still a few lines.
      const QList<int> sizes = window->splitter()->sizes();
      QVERIFY2(sizes[0] >= 2 * sizes[1], qPrintable(where));
      QVERIFY2(wholeLines(window->chainGrid()) >= 3, qPrintable(where));
    }
  }

  void splitterPlaceIsKeptOnlyOnceTheUserMovedIt() {
    const QString viewFile = m_folder->filePath(QStringLiteral("view.dat"));
    const auto viewText = [&] {
      QFile file(viewFile);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
      auto window = makeWindow();
      placeOnScreen(*window, {1280, 800});
      QVERIFY(window->close());
    }
    // Untouched, the file has no line of its own for it.
    QCOMPARE(viewText().split('\n').size(), 3);
    QList<int> moved;
    {
      auto window = makeWindow();
      placeOnScreen(*window, {1280, 800});
      // The bar dragged 200 pixels up.
      QSplitterHandle* handle = window->splitter()->handle(1);
      const QPoint middle = handle->rect().center();
      QTest::mousePress(handle, Qt::LeftButton, {}, middle);
      QMouseEvent drag(QEvent::MouseMove, QPointF(middle - QPoint(0, 200)),
                       QPointF(handle->mapToGlobal(middle - QPoint(0, 200))), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(handle, &drag);
      QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(0, 200));
      moved = window->splitter()->sizes();
      QVERIFY2(moved[0] < moved[1], qPrintable(QStringLiteral("%1 %2").arg(moved[0]).arg(moved[1])));
      QVERIFY(window->close());
    }
    QVERIFY(viewText().contains("\nsplitter="));
    auto window = makeWindow();
    placeOnScreen(*window, {1280, 800});
    const QList<int> restored = window->splitter()->sizes();
    QVERIFY2(qAbs(restored[0] - moved[0]) <= 2,
             qPrintable(QStringLiteral("%1 against %2").arg(restored[0]).arg(moved[0])));
  }

  void settingsLineIsNeverCutBesideTheProgressBar() {
    auto window = makeWindow();
    placeOnScreen(*window, {1024, 600});
    auto* line = window->findChild<QLabel*>(QStringLiteral("StatusPanel4"));
    const QString settings = line->text();
    QVERIFY(settings.contains(QStringLiteral("Timeout: 30sec")));
    putOnClipboard({"/hang"});
    action(*window, "LoadURLsfromclipboard1")->trigger();
    QVERIFY(window->progressBar()->isVisible());
    QApplication::processEvents();
    // Whatever of it shows is whole; the rest waits in the hint.
    if (line->isVisible())
      QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width(),
               qPrintable(line->text()));
    QCOMPARE(window->progressBar()->toolTip(), settings);
    QCOMPARE(line->toolTip(), settings);
    window->controller().AbortScan();
    QVERIFY(!window->progressBar()->isVisible());
    QVERIFY(line->isVisible());
    QCOMPARE(line->text(), settings);
  }

  void sortMarkFollowsTheSortUntilTheLinesGo() {
    auto window = makeWindow();
    QHeaderView* header = window->resultsGrid()->horizontalHeader();
    const auto click = [&](int column) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    // A click on the placeholder's header marks nothing.
    click(3);
    QVERIFY(!header->isSortIndicatorShown());
    scan(*window, {"/a", "/b", "/c"});
    struct Step {
      int column;
      Qt::SortOrder order;
    };
    for (const Step& step : {Step{3, Qt::AscendingOrder}, Step{3, Qt::DescendingOrder}, Step{0, Qt::AscendingOrder}}) {
      click(step.column);
      QVERIFY(header->isSortIndicatorShown());
      QCOMPARE(header->sortIndicatorSection(), step.column);
      QCOMPARE(header->sortIndicatorOrder(), step.order);
    }
    // A sort the program starts is marked the same way.
    window->resultsGrid()->resultsModel().sortLines(1, false);
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // A new scan's lines are in no order.
    scan(*window, {"/a"});
    QVERIFY(!header->isSortIndicatorShown());
    QVERIFY(!window->chainGrid()->horizontalHeader()->isSortIndicatorShown());
  }

  void fileDialogsStartInTheLastFolderWithTheListsName() {
    QTemporaryDir lists;
    const QString listFile = lists.filePath(QStringLiteral("shop-2026-11-02.txt"));
    QFile file(listFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(m_server.url("/a") + "\r\n" + m_server.url("/r1") + "\r\n"));
    file.close();
    {
      auto window = makeWindow();
      // Before any file: the current folder, the clipboard list's name and,
      // before any scan, no day.
      m_prompts.saveNames = QStringList{QString()};
      action(*window, "SaveReport1")->trigger();
      QCOMPARE(m_prompts.startNames, QStringList{QStringLiteral("urls.trelvo")});

      m_prompts.openNames = QStringList{listFile};
      action(*window, "LoadURLsfromfile1")->trigger();
      QVERIFY(waitFor([&] { return m_prompts.messages.contains(kFinished); }));
      m_prompts.startNames.clear();
      const QString report = m_folder->filePath(QStringLiteral("mine.trelvo"));
      m_prompts.saveNames = QStringList{report, QString(), QString(), QString()};
      action(*window, "SaveReport1")->trigger();
      action(*window, "Saveascsvfile1")->trigger();
      action(*window, "SaveRedirectsasCSVfile1")->trigger();
      action(*window, "SaveasHTMLreport1")->trigger();
      // The list's own day is dropped for the scan's.
      QCOMPARE(m_prompts.startNames, (QStringList{lists.filePath(QStringLiteral("shop-2026-12-18.trelvo")),
                                                  m_folder->filePath(QStringLiteral("shop-2026-12-18.csv")),
                                                  m_folder->filePath(QStringLiteral("shop-redirects-2026-12-18.csv")),
                                                  m_folder->filePath(QStringLiteral("shop-2026-12-18.html"))}));

      // An opened report offers its own name again.
      m_prompts.openNames = QStringList{report};
      action(*window, "OpenReport1")->trigger();
      m_prompts.startNames.clear();
      action(*window, "SaveReport1")->trigger();
      QCOMPARE(m_prompts.startNames, QStringList{report});
      QVERIFY(window->close());
    }
    // The next session starts where this one left off.
    m_prompts = RecordingPrompts();
    auto window = makeWindow();
    action(*window, "OpenReport1")->trigger();
    QCOMPARE(m_prompts.startFolders, QStringList{m_folder->path()});
  }
};

QTEST_MAIN(MainWindowKeysTest)
#include "main_window_keys_test.moc"
