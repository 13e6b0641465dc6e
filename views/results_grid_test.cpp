// The results grid on the offscreen platform: while lines are appended as a
// scan appends them, a batch per event-loop turn, what the window's backing
// store holds after each turn must be what a full repaint shows, and the
// scroll bar must reach the last line; whatever the user does with mouse and
// keyboard, the lines' selected flags (what the copy and hand-off commands
// read) must be the selection the grid shows.
#include <QAction>
#include <QClipboard>
#include <QKeySequence>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>
#include <clocale>
#include <set>
#include <string>

#include "base/text_utils.h"
#include "results/results_model.h"
#include "views/grid_menu.h"
#include "views/results_grid.h"

using RowSet = std::set<int>;
Q_DECLARE_METATYPE(RowSet)

class ResultsGridTest : public QObject {
  Q_OBJECT

 private:
  static void addRows(ResultRows& rows, int count) {
    for (int i = 0; i < count; ++i) {
      trow& row = rows.nextRow();
      row.url = "http://127.0.0.1/page-" + std::to_string(i) + ".html";
      row.statusCode = 200;
      row.reason = "OK";
      row.chainId = i + 1;
      rows.commitRow();
    }
  }

  // The rows behind the lines the view shows selected.
  static RowSet viewSelection(const ResultsGrid& grid) {
    RowSet rows;
    for (const QModelIndex& index : grid.selectionModel()->selectedRows())
      rows.insert(grid.resultsModel().rowAt(index.row()));
    return rows;
  }
  // The rows behind the visible lines whose selected flag is set.
  static RowSet flaggedVisible(const ResultsModel& model) {
    RowSet rows;
    for (const GridLine& line : model.lines())
      if (line.visible && line.selected) rows.insert(line.row);
    return rows;
  }
  static int modelRowOfRow(const ResultsModel& model, int row) {
    for (int r = 0; r < model.rowCount(); ++r)
      if (model.rowAt(r) == row) return r;
    return -1;
  }
  // One step of a gesture script: "click 2", "ctrl-click 2", "shift-click 2"
  // (on the line of row 2), "key Ctrl+A", "filter odd" (shows rows whose URL
  // holds "odd"), "filter off", "sort" (by URL, descending).
  static void perform(ResultsGrid& grid, ResultsModel& model, const QString& step) {
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString argument = step.section(QLatin1Char(' '), 1);
    if (verb.endsWith(QLatin1String("click"))) {
      const Qt::KeyboardModifiers modifiers = verb == QLatin1String("ctrl-click")    ? Qt::ControlModifier
                                              : verb == QLatin1String("shift-click") ? Qt::ShiftModifier
                                                                                    : Qt::NoModifier;
      const int modelRow = modelRowOfRow(model, argument.toInt());
      QVERIFY(modelRow >= 0);
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers,
                        grid.visualRect(model.index(modelRow, 0)).center());
    } else if (verb == QLatin1String("key")) {
      const QKeyCombination key = QKeySequence::fromString(argument)[0];
      QTest::keyClick(&grid, key.key(), key.keyboardModifiers());
    } else if (verb == QLatin1String("filter")) {
      model.ApplyFilter(argument == QLatin1String("off") ? FilterState{}
                                                          : FilterState{0, true, false, argument.toStdString()});
    } else if (verb == QLatin1String("sort")) {
      model.sortLines(0, false);
    } else {
      QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
  }

  // Lets the turn's work finish: the batched layout posts its repaint for
  // the next turn.
  static void settle() {
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
  }
  // The pixels on screen, as the window's backing store holds them.
  static QImage onScreen(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The same window painted afresh from scratch.
  static QImage repainted(QWidget& window) { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

 private slots:
  void initTestCase() {
    std::setlocale(LC_ALL, "C");
    initTextTables();
  }

  void appendedLinesShowAsAFullRepaintShowsThem_data() {
    QTest::addColumn<bool>("followTheEnd");
    QTest::newRow("view left at the top") << false;
    QTest::newRow("view kept at the last line") << true;
  }
  void appendedLinesShowAsAFullRepaintShowsThem() {
    QFETCH(bool, followTheEnd);
    constexpr int kBatches = 12;
    constexpr int kBatch = 7;
    ResultRows rows;
    addRows(rows, kBatches * kBatch);
    ResultsModel model(rows, GridKind::Results);
    ResultsGrid grid(model);
    grid.resize(500, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    for (int batch = 0; batch < kBatches; ++batch) {
      for (int row = batch * kBatch; row < (batch + 1) * kBatch; ++row) {
        model.appendLine(row, false);
        model.setLineVisible(model.lineCount() - 1, true);
      }
      settle();
      if (followTheEnd) {
        grid.scrollToBottom();
        settle();
      }
      QCOMPARE(onScreen(grid), repainted(grid));
    }
    QScrollBar* bar = grid.verticalScrollBar();
    QVERIFY(bar->isVisible());
    const int maximum = bar->maximum();
    grid.doItemsLayout();
    QCOMPARE(bar->maximum(), maximum);
    grid.scrollToBottom();
    settle();
    QCOMPARE(grid.indexAt(QPoint(5, grid.rowViewportPosition(model.rowCount() - 1) + 2)).row(), model.rowCount() - 1);
    QCOMPARE(onScreen(grid), repainted(grid));
  }

  // A new scan clears the grid: cleared in the same turn as lines were
  // appended below the view, the grid shows the few lines left and nothing
  // to scroll.
  void clearedInTheTurnOfAnAppendShowsWhatIsLeft() {
    ResultRows rows;
    addRows(rows, 60);
    ResultsModel model(rows, GridKind::Results);
    ResultsGrid grid(model);
    grid.resize(500, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    for (int row = 0; row < 50; ++row) model.appendLine(row, true);
    settle();
    for (int row = 50; row < 60; ++row) model.appendLine(row, true);
    model.clearLines();
    for (int row = 0; row < 3; ++row) model.appendLine(row, true);
    settle();
    QCOMPARE(grid.verticalScrollBar()->maximum(), 0);
    QVERIFY(!grid.verticalScrollBar()->isVisible());
    QCOMPARE(onScreen(grid), repainted(grid));
  }

  // Every gesture leaves the flags equal to the view's selection, so that
  // "Copy Selected URLs" copies exactly the highlighted lines and the menu's
  // "Selected" items are enabled exactly when a line is selected.
  void selectedFlagsFollowEveryGesture_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<RowSet>("selected");
    QTest::newRow("click") << QStringList{"click 2"} << RowSet{2};
    QTest::newRow("ctrl-click adds and removes")
        << QStringList{"click 1", "ctrl-click 3", "ctrl-click 4", "ctrl-click 3"} << RowSet{1, 4};
    QTest::newRow("shift-click down keeps the first line") << QStringList{"click 1", "shift-click 4"} << RowSet{1, 2, 3, 4};
    QTest::newRow("shift-click up keeps the first line") << QStringList{"click 4", "shift-click 1"} << RowSet{1, 2, 3, 4};
    QTest::newRow("shift-click after ctrl-click")
        << QStringList{"click 0", "ctrl-click 3", "shift-click 5"} << RowSet{0, 3, 4, 5};
    QTest::newRow("Ctrl+A after a click") << QStringList{"click 2", "key Ctrl+A"} << RowSet{0, 1, 2, 3, 4, 5};
    QTest::newRow("click on a line of a range") << QStringList{"click 1", "shift-click 3", "click 2"} << RowSet{2};
    QTest::newRow("click on the selected line") << QStringList{"click 2", "click 2"} << RowSet{2};
    QTest::newRow("keyboard moves and extends")
        << QStringList{"click 1", "key Down", "key Shift+Down", "key Shift+Down"} << RowSet{2, 3, 4};
    QTest::newRow("keyboard extends up past the start")
        << QStringList{"click 3", "key Shift+Down", "key Shift+Up", "key Shift+Up"} << RowSet{2, 3};
    QTest::newRow("keyboard toggles without moving the selection")
        << QStringList{"click 1", "key Ctrl+Down", "key Ctrl+Down", "key Ctrl+Space"} << RowSet{1, 3};
    QTest::newRow("range survives a filter change") << QStringList{"click 1", "shift-click 4", "filter off"}
                                                    << RowSet{1, 2, 3, 4};
    QTest::newRow("Ctrl+A survives a filter change") << QStringList{"click 0", "key Ctrl+A", "filter off"}
                                                     << RowSet{0, 1, 2, 3, 4, 5};
    QTest::newRow("hidden selected line comes back selected")
        << QStringList{"click 1", "ctrl-click 2", "filter odd", "filter off"} << RowSet{1, 2};
    QTest::newRow("click on a selected line under the filter")
        << QStringList{"click 1", "ctrl-click 2", "ctrl-click 3", "filter odd", "click 3", "filter off"} << RowSet{3};
    QTest::newRow("range under the filter") << QStringList{"filter odd", "click 1", "shift-click 5", "filter off"}
                                            << RowSet{1, 3, 5};
    QTest::newRow("selection follows a sort")
        << QStringList{"click 1", "ctrl-click 4", "sort", "ctrl-click 0", "filter off"} << RowSet{0, 1, 4};
    // Sorted by URL, descending: odd-5, odd-3, odd-1, even-4, even-2, even-0.
    QTest::newRow("shift-click after a sort") << QStringList{"click 1", "sort", "shift-click 2"} << RowSet{1, 2, 4};
  }
  void selectedFlagsFollowEveryGesture() {
    QFETCH(QStringList, steps);
    QFETCH(RowSet, selected);
    ResultRows rows;
    for (int i = 0; i < 6; ++i) {
      trow& row = rows.nextRow();
      row.url = "http://127.0.0.1/" + std::string(i % 2 ? "odd-" : "even-") + std::to_string(i);
      row.chainId = i + 1;
      rows.commitRow();
    }
    ResultsModel model(rows, GridKind::Results);
    for (int row = 0; row < 6; ++row) model.appendLine(row, true);
    ResultsGrid grid(model);
    GridMenu menu;
    grid.resize(500, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus();

    for (const QString& step : steps) {
      perform(grid, model, step);
      if (QTest::currentTestFailed()) return;
      const RowSet shown = viewSelection(grid);
      QVERIFY2(flaggedVisible(model) == shown, qPrintable(QStringLiteral("after ") + step));
      QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
      CopyUrls(grid, false);
      QString expected;
      for (int r = 0; r < model.rowCount(); ++r)
        if (shown.count(model.rowAt(r))) expected += QString::fromStdString(rows[model.rowAt(r)].url) + "\r\n";
      QCOMPARE(QGuiApplication::clipboard()->text(), expected.isEmpty() ? QStringLiteral("unchanged") : expected);
      QVERIFY(menu.PopupMenu1Popup(grid));
      const bool anyFlag = std::any_of(model.lines().begin(), model.lines().end(),
                                       [](const GridLine& line) { return line.selected; });
      QCOMPARE(menu.CopyURL1->isEnabled(), anyFlag);
      QCOMPARE(menu.Runselectedinnweinstance1->isEnabled(), anyFlag);
      if (!shown.empty()) QVERIFY(anyFlag);
    }
    QCOMPARE(viewSelection(grid), selected);
  }
};

QTEST_MAIN(ResultsGridTest)
#include "results_grid_test.moc"
