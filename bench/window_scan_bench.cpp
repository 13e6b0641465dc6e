// The main window scanning a list of URLs, as a user starts it: the list goes
// through the clipboard route with the window shown (on the offscreen
// platform the grid still paints into its backing store), and the clock runs
// until the scan has ended and the event loop has caught up. Prints one line:
//   rows <recorded rows> scan <seconds> process <seconds since start>
//   paints <results grid> <status bar> turns <event-loop turns>
//   QT_QPA_PLATFORM=offscreen build/bench/window_scan_bench URL_FILE [STREAMS]
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "base/text_utils.h"
#include "scan/scan_controller.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"
#include "views/results_grid.h"

namespace {

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const auto processStart = std::chrono::steady_clock::now();
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_scan_bench URL_FILE [STREAMS]\n");
    return 2;
  }
  std::setlocale(LC_ALL, "");
  initTextTables();
  // As the program itself runs.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trelvo"));

  QFile list(QString::fromLocal8Bit(argv[1]));
  if (!list.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const QString urls = QString::fromLocal8Bit(list.readAll());

  QTemporaryDir folder;
  RecordingPrompts prompts;
  MainWindow window(prompts, folder.path());
  window.setProcessEnder([] {});
  if (argc > 2) window.settings().StreamCount = std::atoi(argv[2]);
  // TRELVO_SUMMARY=1: with the Summary panel open, recomputed live.
  if (qEnvironmentVariableIntValue("TRELVO_SUMMARY") == 1) window.summaryDock()->show();
  window.show();
  QCoreApplication::processEvents();

  PaintCounter gridPaints, statusPaints;
  window.resultsGrid()->viewport()->installEventFilter(&gridPaints);
  window.statusBar()->installEventFilter(&statusPaints);
  int turns = 0;
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++turns; });

  QGuiApplication::clipboard()->setText(urls);
  // Leave the loop once the event that ended the scan has returned and what
  // it posted (repaints, status texts) has run.
  QObject::connect(&window, &MainWindow::scanEndShown, &app,
                   [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); }, Qt::QueuedConnection);
  const auto scanStart = std::chrono::steady_clock::now();
  window.LoadURLsfromclipboard1Click();
  if (window.controller().running()) QCoreApplication::exec();
  const auto end = std::chrono::steady_clock::now();

  std::printf("rows %d scan %.3f process %.3f\n", window.data().resultRows.RowCount(),
              std::chrono::duration<double>(end - scanStart).count(),
              std::chrono::duration<double>(end - processStart).count());
  std::printf("paints %d %d turns %d\n", gridPaints.count, statusPaints.count, turns);
  for (const QString& message : prompts.messages) std::fprintf(stderr, "%s\n", qPrintable(message));
  // The program itself ends at once when closed, without taking the window
  // down piece by piece.
  std::fflush(nullptr);
  std::_Exit(0);
}
