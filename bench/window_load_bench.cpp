// Runs the main window's long commands on big inputs, offscreen: loading a
// URL file of COUNT lines (CSV and text), opening a report of COUNT rows and
// loading the URLs of that report. Prints each command's wall time, how often
// the caption changed and the progress bar took a new share, and the longest
// stretch in which the event loop was not served (what the user would feel as
// a frozen window).
//   QT_QPA_PLATFORM=offscreen window_load_bench [COUNT]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <string>

#include "base/result_rows.h"
#include "base/text_utils.h"
#include "reports/report_file.h"
#include "scan/scan_controller.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"

namespace {

// Watches the event loop with a short timer: a gap between two ticks is time
// in which the window could not repaint.
class LoopWatch {
 public:
  LoopWatch() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      const qint64 now = m_clock.elapsed();
      if (now - m_last > m_longest) m_longest = now - m_last;
      m_last = now;
    });
  }
  void start() {
    m_clock.start();
    m_last = 0;
    m_longest = 0;
    m_timer.start();
  }
  // The longest gap, the stretch from the last tick to now included.
  qint64 stop() {
    m_timer.stop();
    return std::max(m_longest, m_clock.elapsed() - m_last);
  }

 private:
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  qint64 m_longest = 0;
};

bool WriteBytes(const QString& path, const std::string& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;

  // Port 9 on this machine refuses connections: the scans that loading starts
  // end quickly and are aborted at once anyway.
  std::string csv, txt;
  ResultRows rows;
  for (int k = 0; k < count; ++k) {
    const std::string url = "http://127.0.0.1:9/site" + std::to_string(k % 997) + "/page" + std::to_string(k) + ".html";
    csv += std::to_string(k) + "," + url + "\r\n";
    txt += url + "\r\n";
    trow& row = rows.nextRow();
    row.url = url;
    row.header = "HTTP/1.1 200 OK\r\nDate: Tue, 15 Dec 2026 14:00:00 GMT\r\nServer: nginx\r\nContent-Type: text/html\r\n"
                 "Content-Length: 5120\r\nConnection: close\r\n";
    row.reason = "OK";
    row.contentType = "text/html";
    row.finalUrl = "Original";
    row.host = "127.0.0.1";
    row.document = "/page" + std::to_string(k) + ".html";
    row.protocol = "http";
    row.statusCode = 200;
    row.size = 5120;
    row.chainId = k + 1;
    row.responseTime = 0.001 * (k % 997);
    rows.commitRow();
  }
  const QString csvFile = dir.filePath(QStringLiteral("urls.csv"));
  const QString txtFile = dir.filePath(QStringLiteral("urls.txt"));
  const QString reportFile = dir.filePath(QStringLiteral("big.trelvo"));
  if (!WriteBytes(csvFile, csv) || !WriteBytes(txtFile, txt)) return 1;
  WriteReport(rows, reportFile);

  RecordingPrompts prompts;
  MainWindow window(prompts, dir.path());
  window.setProcessEnder([] {});
  window.show();
  QApplication::processEvents();
  int captions = 0;
  QObject::connect(&window, &QWidget::windowTitleChanged, [&] { ++captions; });
  int barValues = 0;  // what reached the window of the load's share
  QObject::connect(window.progressBar(), &QProgressBar::valueChanged, [&] {
    if (window.progressBar()->maximum() == 1000) ++barValues;
  });

  LoopWatch watch;
  const auto run = [&](const char* name, const QString& file, void (MainWindow::*command)()) {
    prompts.openNames << file;
    captions = 0;
    barValues = 0;
    QElapsedTimer clock;
    watch.start();
    clock.start();
    window.guarded([&] { (window.*command)(); });
    const qint64 ms = clock.elapsed();
    const qint64 longest = watch.stop();
    if (window.controller().running()) window.controller().AbortScan();
    std::printf(
        "%-32s %6lld ms   caption changes %5d   bar values %4d   longest unserved stretch %5lld ms   rows %d   "
        "messages %lld\n",
        name, static_cast<long long>(ms), captions, barValues, static_cast<long long>(longest),
        window.data().resultRows.RowCount(), static_cast<long long>(prompts.messages.size()));
    prompts.messages.clear();
    QApplication::processEvents();
  };
  std::printf("%d lines / rows\n", count);
  run("Load URLs from file (.csv)", csvFile, &MainWindow::LoadURLsfromfile1Click);
  run("Load URLs from file (.txt)", txtFile, &MainWindow::LoadURLsfromfile1Click);
  run("Open Report", reportFile, &MainWindow::OpenReport1Click);
  run("Load URLs from saved report", reportFile, &MainWindow::LoadURLsfromsavedreport1Click);
  return 0;
}
