// The scan's window for a terminal: every origin row becomes a visible line
// in recording order (no filter, no sort), the status panels feed a progress
// line on standard error, and errors are printed there as they come.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "scan/scan_progress.h"
#include "scan/scan_view.h"
#include "reports/csv_export.h"

class TerminalView : public ScanView {
 public:
  // The results lines, in recording order.
  const std::vector<GridLine>& lines() const { return m_lines; }
  std::vector<GridLine>& lines() { return m_lines; }
  // The last completion or abort message; empty while the scan runs.
  const std::string& endMessage() const { return m_endMessage; }

  // The scan of total origin URLs starts now: the progress counts from here.
  void startProgress(int total);
  // Writes the progress line (the status panels, then origin URLs finished of
  // all, requests a second and the time left): in place on a terminal, as a
  // new line otherwise.
  void printProgress(int finished, int rowsRecorded, bool final);

  void EnableScanMenus(bool) override {}
  void setAbortEnabled(bool) override {}
  void clearGridPlaceholder() override {}
  void clearGrids() override { m_lines.clear(); }
  void ResetFilter() override {}
  void addResultLine(int row) override { m_lines.push_back({row, true}); }
  bool RowPassesFilter(int) override { return true; }
  void setResultLineVisible(int, bool) override {}
  void repaintResults() override {}
  void setStatusBar(const std::string& urls, const std::string& finished, const std::string& status) override;
  void setRawHeaderText(const std::string&) override {}
  void ShowMessage(const std::string& text) override { m_endMessage = text; }
  void ShowError(const std::string& text) override;

 private:
  std::vector<GridLine> m_lines;
  std::string m_urls, m_finished, m_status;
  std::string m_endMessage;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  ScanProgress m_progress;
  bool m_terminal = false;
  bool m_terminalChecked = false;
};
