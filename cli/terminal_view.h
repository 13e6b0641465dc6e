// The scan's events shown on a terminal: every origin row becomes a visible
// line in recording order (no filter, no sort), the status figures feed a
// progress line on standard error, and errors are printed there as they come.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/grid_line.h"
#include "scan/scan_events.h"
#include "scan/scan_progress.h"

class StdoutWriter;

class TerminalView : public ScanEvents {
 public:
  // The results lines, in recording order.
  const std::vector<GridLine>& lines() const { return m_lines; }
  std::vector<GridLine>& lines() { return m_lines; }
  // The last completion or abort message; empty while the scan runs.
  const std::string& endMessage() const { return m_endMessage; }
  // The scan ended by an abort (Ctrl+C, or a proxy that cannot be reached).
  bool aborted() const { return m_aborted; }
  // Called once the end of a scan is recorded.
  void setEndHandler(std::function<void()> handler) { m_onEnd = std::move(handler); }
  // Called with every row as it is recorded, origin rows and hops alike.
  void setRowHandler(std::function<void(int row)> handler) { m_onRow = std::move(handler); }

  // The lines the next scan starts with instead of none: the origin rows
  // restored from a journal, which the resumed scan keeps.
  void setStartLines(std::vector<GridLine> lines) { m_startLines = std::move(lines); }
  // Called when a chain has its last row (the scan journal takes it then).
  void setChainEndHandler(std::function<void(int chainId)> handler) { m_onChainEnd = std::move(handler); }

  // While a scan runs, standard error goes through writer (or straight, when
  // null): a progress line is left out while the reader lags, since a
  // blocked write would hold the event loop the requests are timed on.
  void setStderrWriter(StdoutWriter* writer) { m_stderr = writer; }

  // Writes the progress line (the status panels, then origin URLs finished of
  // all, requests a second and the time left): in place on a terminal, as a
  // new line otherwise.
  void printProgress(int finished, int rowsRecorded, bool final);

  void scanStarted() override;
  void rowRecorded(int row, bool isOrigin) override {
    if (isOrigin) m_lines.push_back({row, true});
    if (m_onRow) m_onRow(row);
  }
  void originRowChanged(int) override {}
  void chainEnded(int chainId) override {
    if (m_onChainEnd) m_onChainEnd(chainId);
  }
  void countsChanged(const ScanCounts& counts) override;
  void scanEnded(ScanOutcome outcome) override;
  void error(const std::string& message) override;

 private:
  // Writes text to standard error; a droppable text is left out while the
  // writer still holds earlier text.
  void toStderr(const std::string& text, bool droppable);

  std::vector<GridLine> m_lines;
  std::vector<GridLine> m_startLines;
  std::string m_urls, m_finished, m_status;
  std::string m_endMessage;
  bool m_aborted = false;
  std::function<void()> m_onEnd;
  std::function<void(int row)> m_onRow;
  std::function<void(int chainId)> m_onChainEnd;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  ScanProgress m_progress;
  bool m_progressStarted = false;  // the first counts of a scan start the progress
  bool m_terminal = false;
  bool m_terminalChecked = false;
  StdoutWriter* m_stderr = nullptr;
};
