// The results grid on the offscreen platform while lines are appended as a
// scan appends them, a batch per event-loop turn: what the window's backing
// store holds after each turn must be what a full repaint shows, and the
// scroll bar must reach the last line.
#include <QScreen>
#include <QScrollBar>
#include <QtTest>
#include <clocale>
#include <string>

#include "base/text_utils.h"
#include "results/results_model.h"
#include "views/results_grid.h"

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
};

QTEST_MAIN(ResultsGridTest)
#include "results_grid_test.moc"
