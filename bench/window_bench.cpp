// The main window over a million result lines, on the offscreen platform:
// lines added as a scan adds them, then a header click, the filter bar's
// filter, selecting all and showing a selection again after a filter, each
// with the repaint that follows. Prints seconds per step.
//   QT_QPA_PLATFORM=offscreen build/bench/window_bench [lines]
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <random>
#include <string>

#include "base/text_utils.h"
#include "results/results_model.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"
#include "views/filter_bar.h"
#include "views/results_grid.h"

namespace {

// Fills the rows from a generator with a fixed seed, so runs with the same count get the same rows
// and their times can be compared. Each row is its own chain (chainId is i + 1), and about one in
// five gets a 404, because random() % 5 is 0 that often.
void fillRows(ResultRows& rows, int count) {
  std::mt19937 random(12345);
  const char* words[] = {"products", "blog", "category", "item", "news", "shop", "index", "static"};
  for (int i = 0; i < count; ++i) {
    trow& row = rows.nextRow();
    row.host = "www.site" + std::to_string(random() % 3000) + ".com";
    row.url = "https://" + row.host + "/" + words[random() % 8] + "/page-" + std::to_string(random() % 100000) + ".html";
    row.statusCode = random() % 5 ? 200 : 404;
    row.reason = row.statusCode == 200 ? "OK" : "Not Found";
    row.contentType = "text/html";
    row.size = static_cast<int>(random() % 200000);
    row.responseTime = (random() % 3000) / 1000.0;
    row.finalUrl = "Original";
    row.protocol = "HTTP/1.1";
    row.chainId = i + 1;
    rows.commitRow();
  }
}

// Runs the work and then the event loop inside the same measured span, so repaints and other
// events the work has posted count towards the step's time.
template <typename Work>
void timed(const char* what, Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  QCoreApplication::processEvents();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-44s %7.3f s\n", what, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trelvo"));
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  QTemporaryDir folder;
  RecordingPrompts prompts;
  MainWindow window(prompts, folder.path());
  window.setProcessEnder([] {});
  window.show();
  QCoreApplication::processEvents();

  // The rows are stored before the clock runs, so the first step measures the window's handling of
  // the announcements and not the making of the rows. It also means each row number announced
  // below already has its row.
  fillRows(window.data().resultRows, count);
  // The window hears of the rows as a scan announces them.
  ScanEvents& events = window;
  events.scanStarted();
  timed("lines added one by one, repainted", [&] {
    for (int row = 0; row < count; ++row) {
      events.rowRecorded(row, true);
      // Pending events run after row 0 and then after every thousandth row, so repaints happen
      // during the adding and not just once at its end.
      if (row % 1000 == 0) QCoreApplication::processEvents();
    }
  });
  ResultsGrid* grid = window.resultsGrid();
  QHeaderView* header = grid->horizontalHeader();
  // The header's signal is emitted directly, so the step needs no mouse position or visible
  // section.
  timed("header click: sort by URL", [&] { emit header->sectionClicked(0); });
  timed("header click: sort by Status Code", [&] { emit header->sectionClicked(3); });
  timed("select all", [&] { grid->selectAll(); });
  timed("filter URL contains shop/", [&] {
    // The text is set before the check box is clicked, so the click finds the filter's text in
    // place.
    window.filterBar()->pickChoice(1);
    window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("shop/"));
    window.findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->click();
  });
  std::printf("  %d of %d lines visible\n", grid->model()->rowCount(), count);
  // The rows selected before the filter are shown again here, and the count printed below tells
  // how many are still selected.
  timed("Don't Filter: the selection shown again", [&] { window.filterBar()->pickChoice(0); });
  std::printf("  %lld lines selected\n", static_cast<long long>(grid->selectionModel()->selectedRows().size()));
  timed("scroll to the end", [&] { grid->scrollToBottom(); });
  return 0;
}
