// The file, report, export, settings and help commands of the main menu.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "intake/url_intake.h"
#include "reports/csv_export.h"
#include "reports/html_report.h"
#include "reports/report_file.h"
#include "reports/report_status.h"
#include "results/results_model.h"
#include "scan/scan_controller.h"
#include "shell/about_dialog.h"
#include "shell/help_links.h"
#include "shell/main_window.h"
#include "shell/connections_dialog.h"
#include "shell/options_dialog.h"
#include "shell/user_prompts.h"
#include "views/filter_bar.h"
#include "views/raw_header_window.h"
#include "views/results_grid.h"

namespace {

const QString kUrlFileFilter =
    QStringLiteral("Text files (txt,xml,htm,html,csv) (*.txt *.xml *.html *.htm *.csv)");
const QString kReportFilter = QStringLiteral("Trelvo file (*.trelvo)");
const QString kReportSuffix = QStringLiteral("trelvo");
const QString kCsvFilter = QStringLiteral("CSV file (*.csv)");
const QString kCsvSuffix = QStringLiteral("csv");
const QString kHtmlFilter = QStringLiteral("HTML file (*.html)");
const QString kHtmlSuffix = QStringLiteral("html");

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

// A long command's progress: texts for the caption arrive for every item, a
// hundred thousand times or more, but the caption changes and the window
// repaints only every repaintInterval() (50 ms). Keyboard and mouse input
// wait until the command has ended, so nothing can start in the middle of
// it. The last text stays in the caption, also when the command stops with
// an error. A load also shows its progress in the status bar's progress
// bar: the share done where it is known, a busy bar with the caption's text
// where not; the bar takes a new figure at every fourth repaint at most, a
// few times a second.
class CommandProgress {
 public:
  explicit CommandProgress(MainWindow& window, bool showsBar = false)
      : m_window(window), m_showsBar(showsBar), m_intervalMs(window.repaintInterval()) {
    m_clock.start();
  }
  ~CommandProgress() {
    if (m_pending) m_window.setWindowTitle(m_text);
    if (m_showsBar) m_window.hideLoadProgress();
  }

  // A text that may wait for the next repaint.
  void show(const std::string& text) {
    m_text = Local(text);
    m_pending = true;
    if (m_clock.elapsed() >= m_intervalMs) repaint();
  }
  // A text shown at once, before a step that takes a while.
  void showNow(const std::string& text) {
    m_text = Local(text);
    repaint();
  }
  // Lets the window repaint when it is time, without a text of its own;
  // share (0 to 1) is how much of the work is done.
  void keepResponsive(double share = -1) {
    if (share >= 0) m_share = share;
    if (m_clock.elapsed() >= m_intervalMs) {
      if (m_pending) m_window.setWindowTitle(m_text);
      m_pending = false;
      showBar();
      pump();
    }
  }
  // The bar's text while the share is known ("%p" the percentage).
  void setBarText(const QString& text) { m_barText = text; }
  // A step of unknown length: the bar runs busy with text, shown at once
  // and kept until the command ends.
  void showBusy(const QString& text) {
    m_share = -1;
    m_busyText = text;
    m_barClock.invalidate();
    showBar();
    pump();
  }

 private:
  void repaint() {
    m_window.setWindowTitle(m_text);
    m_pending = false;
    showBar();
    pump();
  }
  void showBar() {
    if (!m_showsBar || (m_barClock.isValid() && m_barClock.elapsed() < 4 * m_intervalMs)) return;
    m_barClock.start();
    m_window.showLoadProgress(m_share, m_share >= 0          ? m_barText
                                       : m_busyText.isEmpty() ? m_text.trimmed()
                                                              : m_busyText);
  }
  void pump() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_clock.restart();
  }

  MainWindow& m_window;
  bool m_showsBar;
  int m_intervalMs;
  QElapsedTimer m_clock;
  QElapsedTimer m_barClock;  // since the bar last took a figure; invalid before
  QString m_text;
  QString m_barText;
  QString m_busyText;
  double m_share = -1;
  bool m_pending = false;
};

// Every line of an export gives a count, shown when there is time; the
// write itself is announced at once.
void ShowCsvProgress(CommandProgress& progress, const std::string& caption) {
  if (caption.rfind("Writing rows ", 0) == 0)
    progress.show(caption);
  else
    progress.showNow(caption);
}

// Runs work on a thread of its own while the window keeps repainting, the
// bar busy with text: bringing a million URLs into the scan's order takes
// seconds. The work may touch the queue and read the rows, nothing else:
// nothing else touches the queue meanwhile (no scan runs, input waits for
// the command to end), and the rows are only read.
void RunAside(MainWindow& window, const QString& text, const std::function<void()>& work) {
  CommandProgress progress(window, true);
  progress.showBusy(text);
  std::future<void> done = std::async(std::launch::async, work);
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) progress.keepResponsive();
  done.get();
}

// The lines an export writes: none while the start-up placeholder is shown.
std::vector<GridLine> ExportLines(const ResultsModel& model) {
  return model.placeholder() ? std::vector<GridLine>() : model.lines();
}

}  // namespace

void MainWindow::LoadURLsfromfile1Click() {
  m_data.urlQueue.setSorted(true);
  const QString fileName = m_prompts.openFileName(this, kUrlFileFilter);
  if (fileName.isEmpty()) return;
  loadUrlFile(fileName);
}

void MainWindow::loadUrlFile(const QString& fileName) {
  m_data.urlQueue.setSorted(true);
  setListName(fileName);
  emptyQueueAside();
  {
    // The caption counts the URLs where it did before; the bar shows the
    // share of the file read, on every route.
    CommandProgress progress(*this, true);
    progress.setBarText(QStringLiteral("Adding URLs %p%"));
    loadUrlsFromFile(
        fileName, m_data.urlQueue, [&](const std::string& caption) { progress.show(caption); },
        [&](double share) { progress.keepResponsive(share); });
  }
  setWindowTitle(QString::fromUtf8(kProgramTitle));
  finishLoading(false);
}

void MainWindow::LoadURLsfromsavedreport1Click() {
  m_data.urlQueue.setSorted(true);
  const QString fileName = m_prompts.openFileName(this, kReportFilter);
  if (fileName.isEmpty()) return;
  setListName(fileName);
  const std::vector<int> originRows = readReport(fileName);
  RunAside(*this, QStringLiteral("Adding URLs"),
           [&] { queueReportUrls(originRows, m_data.resultRows, m_data.urlQueue); });
  finishLoading(true);
}

void MainWindow::emptyQueueAside() {
  // Freeing a million URLs, scattered over the heap by the scan's shuffle,
  // takes a few hundred milliseconds.
  if (!m_data.urlQueue.empty()) RunAside(*this, QStringLiteral("Adding URLs"), [this] { m_data.urlQueue.clear(); });
}

void MainWindow::finishLoading(bool refreshStatusBar) {
  const IntakeResult result = ::finishIntake(m_data.urlQueue, m_data.TotalUrls);
  if (result.startScan) {
    requireProxyPassword();
    RunAside(*this, QStringLiteral("Sorting URLs"), [this] { ScanController::OrderForScan(m_data.urlQueue); });
    runScan();
  } else {
    m_prompts.showMessage(this, Local(result.message));
  }
  if (refreshStatusBar) m_controller->UpdateStatusBar();
}

std::vector<int> MainWindow::readReport(const QString& fileName) {
  // The lines name rows by index: they go the moment the rows are replaced,
  // which is only once the file has been opened and its first piece read,
  // so a file that cannot be read leaves the grids as they were.
  bool replaced = false;
  const auto rowsReplaced = [&] {
    if (replaced) return;
    replaced = true;
    m_rowsSettings = openedReportSettings(fileName);
    m_results->beginBulkUpdate();
    m_resultsModel->clearPlaceholder();
    m_resultsModel->clearLines();
    m_chainModel->clearLines();
    m_rawHeader->clear();
  };
  // The lines are added hidden and shown together at the end: one reset of
  // the view instead of one insertion per line.
  const auto showLines = [&] {
    m_resultsModel->ApplyFilter(FilterState{});
    m_results->endBulkUpdate();
    m_filterBar->setCounts(m_resultsModel->lineCount(), m_resultsModel->visibleLineCount());
    refreshSummary();
  };
  std::vector<int> originRows;
  CommandProgress progress(*this, true);
  progress.setBarText(QStringLiteral("Reading report %p%"));
  try {
    ReadReport(
        m_data.resultRows, fileName,
        [&](int row) {
          rowsReplaced();
          m_resultsModel->appendLine(row, false);
          originRows.push_back(row);
        },
        [&](int, double share) {
          // Progress comes only once the rows are replaced, hop rows included.
          rowsReplaced();
          progress.keepResponsive(share);
        });
  } catch (const ReportReadError& error) {
    if (error.rowsReplaced) {
      rowsReplaced();
      showLines();
    }
    throw;
  }
  rowsReplaced();
  showLines();
  return originRows;
}

void MainWindow::OpenReport1Click() {
  const QString fileName = m_prompts.openFileName(this, kReportFilter);
  if (fileName.isEmpty()) return;
  openReportFile(fileName);
}

void MainWindow::openReportFile(const QString& fileName) {
  readReport(fileName);
  // Saved again, the report offers its own name.
  m_listName = QFileInfo(fileName).completeBaseName();
  m_scanDate = QDate();
  const StatusPanels panels = showReportCounts(m_data, m_resultsModel->lineCount());
  setStatusBar(panels.urls, panels.finished, panels.status);
  m_filterBar->ResetFilter();
}

void MainWindow::SaveReport1Click() {
  const QString fileName = m_prompts.saveFileName(this, kReportFilter, kReportSuffix, suggestedFileName(kReportSuffix));
  if (fileName.isEmpty()) return;
  WriteReport(m_data.resultRows, fileName);
  setWindowTitle(QString::fromUtf8(kProgramTitle));
}

void MainWindow::Saveascsvfile1Click() {
  const QString fileName = m_prompts.saveFileName(this, kCsvFilter, kCsvSuffix, suggestedFileName(kCsvSuffix));
  if (fileName.isEmpty()) return;
  {
    CommandProgress progress(*this);
    WriteGridCsv(ExportLines(*m_resultsModel), m_data.resultRows, CsvKind::Results, fileName,
                 [&](const std::string& caption) { ShowCsvProgress(progress, caption); });
  }
  setWindowTitle(QString::fromUtf8(kProgramTitle));
}

void MainWindow::SaveRedirectsasCSVfile1Click() {
  const QString fileName =
      m_prompts.saveFileName(this, kCsvFilter, kCsvSuffix, suggestedFileName(kCsvSuffix, QStringLiteral("redirects")));
  if (fileName.isEmpty()) return;
  // The export lists the chains on its own; the pane is left empty, also
  // when the export fails, until the user picks a line again.
  m_chainModel->clearLines();
  {
    CommandProgress progress(*this);
    ExportRedirects(ExportLines(*m_resultsModel), m_data.resultRows, fileName,
                    [&](const std::string& caption) { ShowCsvProgress(progress, caption); });
  }
  setWindowTitle(QString::fromUtf8(kProgramTitle));
}

void MainWindow::SaveasHTMLreport1Click() {
  const QString fileName = m_prompts.saveFileName(this, kHtmlFilter, kHtmlSuffix, suggestedFileName(kHtmlSuffix));
  if (fileName.isEmpty()) return;
  const HtmlReportInfo info{m_rowsSettings.empty() ? m_settings.SettingsSummary : m_rowsSettings,
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString()};
  {
    CommandProgress progress(*this);
    WriteHtmlReport(ExportLines(*m_resultsModel), m_data.resultRows, info, fileName,
                    [&](const std::string& caption) { progress.show(caption); });
  }
  setWindowTitle(QString::fromUtf8(kProgramTitle));
}

void MainWindow::setListName(const QString& fileName) {
  // A list saved with a day in its name is scanned again on another day.
  static const QRegularExpression kDay(QStringLiteral("-\\d{4}-\\d{2}-\\d{2}$"));
  m_listName = QFileInfo(fileName).completeBaseName().remove(kDay);
}

QString MainWindow::suggestedFileName(const QString& suffix, const QString& part) const {
  QString name = m_listName.isEmpty() ? QStringLiteral("urls") : m_listName;
  if (!part.isEmpty()) name += QLatin1Char('-') + part;
  if (m_scanDate.isValid()) name += QLatin1Char('-') + m_scanDate.toString(Qt::ISODate);
  return name + QLatin1Char('.') + suffix;
}

void MainWindow::HTTPSettings1Click() { m_options->exec(); }

void MainWindow::Connections1Click() { m_connections->exec(); }

void MainWindow::Howtoguide1Click() { openPage(guidePageUrl()); }

void MainWindow::Contact1Click() { openPage(contactPageUrl()); }

void MainWindow::About2Click() { m_about->exec(); }
