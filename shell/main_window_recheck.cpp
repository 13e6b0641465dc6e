// Checking URLs again and comparing with a saved report: the commands that
// follow a scan, in the URL and report menus and the grids' context menu.
#include <QMenu>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/status_panels.h"
#include "intake/url_intake.h"
#include "reports/report_status.h"
#include "reports/scan_compare.h"
#include "results/results_model.h"
#include "scan/scan_controller.h"
#include "shell/compare_dialog.h"
#include "shell/main_window.h"
#include "shell/user_prompts.h"
#include "views/filter_bar.h"
#include "views/raw_header_window.h"
#include "views/results_grid.h"

void MainWindow::createRecheckCommands(QMenu* urls, QMenu* reports) {
  urls->addSeparator();
  addCommand(urls, "Recheckfailed1", "Re-chec&k failed URLs", &MainWindow::Recheckfailed1Click);
  addCommand(urls, "RecheckRateLimited1", "Re-check failed and ra&te-limited (429) URLs",
             &MainWindow::RecheckRateLimited1Click);
  reports->addSeparator();
  addCommand(reports, "CompareWithReport1", "Co&mpare with report...", &MainWindow::CompareWithReport1Click);
}

void MainWindow::Recheckfailed1Click() {
  if (m_resultsModel->placeholder()) throw Error("There are no results to re-check yet: check a list or open a report.");
  startRecheck(failedOrigins(m_data.resultRows, false),
               "No URL ended in a failure (failed to connect, timed out or 5xx): nothing to re-check.");
}

void MainWindow::RecheckRateLimited1Click() {
  if (m_resultsModel->placeholder()) throw Error("There are no results to re-check yet: check a list or open a report.");
  startRecheck(failedOrigins(m_data.resultRows, true),
               "No URL ended in a failure (failed to connect, timed out, 5xx or 429): nothing to re-check.");
}

void MainWindow::RecheckSelected1Click() {
  const ResultsGrid* grid = m_menu->grid();
  if (!grid) return;
  std::vector<int> rows;
  for (const GridLine& line : grid->resultsModel().lines())
    if (line.selected) rows.push_back(line.row);
  startRecheck(originsOfRows(m_data.resultRows, rows), "No line is selected: nothing to re-check.");
}

void MainWindow::startRecheck(const std::vector<int>& originRows, const char* noneText) {
  if (m_controller->running()) throw Error("A scan is running: re-check once it has ended.");
  if (originRows.empty()) {
    m_prompts.showMessage(this, QString::fromUtf8(noneText));
    return;
  }
  requireProxyPassword();
  emptyQueueAside();
  // The lines name rows by index: they go before the rows are taken aside.
  // While the re-check runs, the grid shows the URLs being checked again.
  m_results->beginBulkUpdate();
  m_resultsModel->clearLines();
  m_chainModel->clearLines();
  m_rawHeader->clear();
  m_results->endBulkUpdate();
  if (m_recheck.begin(m_data.resultRows, originRows, m_data.urlQueue) == 0) {
    // Only chains sharing their id with another origin (a hand-made report):
    // the rows never left.
    for (int row = 0; row < m_data.resultRows.RowCount(); ++row)
      if (!m_data.resultRows[row].isRedirect) m_resultsModel->appendLine(row, true);
    ApplyFilter();
    m_prompts.showMessage(this, QString::fromUtf8(noneText));
    return;
  }
  finishIntake(m_data.urlQueue, m_data.TotalUrls);
  try {
    m_controller->RunScan();
  } catch (...) {
    // A scan that did not start has no end to bring the rows back.
    finishRecheck();
    throw;
  }
}

void MainWindow::finishRecheck() {
  if (!m_recheck.active()) return;
  const int checked = m_data.TotalUrls;
  m_results->beginBulkUpdate();
  m_resultsModel->clearLines();
  m_chainModel->clearLines();
  m_rawHeader->clear();
  const int replaced = m_recheck.finish(m_data.resultRows);
  for (int row = 0; row < m_data.resultRows.RowCount(); ++row)
    if (!m_data.resultRows[row].isRedirect) m_resultsModel->appendLine(row, false);
  guarded([this] { m_resultsModel->ApplyFilter(m_filterBar->state()); });
  m_results->endBulkUpdate();
  m_data.TotalUrls = m_resultsModel->lineCount();
  // A report's redirects text that is no number leaves the scan's count.
  guarded([this] { m_data.RedirectCount = reportRedirectCount(m_data.resultRows); });
  // Fewer chains than URLs came back when the re-check was aborted.
  const std::string urls = std::to_string(checked) + (checked == 1 ? " URL" : " URLs");
  const std::string status = replaced >= checked ? "Re-checked " + urls
                                                 : "Re-checked " + std::to_string(replaced) + " of " + urls;
  const StatusPanels panels = makeStatusPanels(m_data.TotalUrls, m_data.RedirectCount, m_data.TotalUrls, status);
  setStatusBar(panels.urls, panels.finished, panels.status);
  refreshSummary();
}

void MainWindow::CompareWithReport1Click() {
  if (m_resultsModel->placeholder())
    throw Error("There are no results to compare yet: check a list or open a report first.");
  const QString fileName = m_prompts.openFileName(this, QStringLiteral("Trelvo file (*.trelvo)"));
  if (fileName.isEmpty()) return;
  ScanComparison comparison = compareOutcomes(readOutcomes(fileName), outcomesOfRows(m_data.resultRows));
  delete m_compareDialog;
  m_compareDialog = new CompareDialog(std::move(comparison), fileName, m_prompts, this);
  m_compareDialog->show();
}
