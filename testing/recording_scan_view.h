// RecordingScanView: a ScanView for tests that keeps what the controller did
// to the window (grid lines and their visibility, status-bar texts, messages,
// errors, menu and button states) so a test can check it afterwards.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "scan/scan_view.h"

class RecordingScanView : public ScanView {
 public:
  void EnableScanMenus(bool enabled) override { menusEnabled = enabled; }
  void setAbortEnabled(bool enabled) override { abortEnabled = enabled; }
  void clearGridPlaceholder() override { placeholderCleared = true; }
  void clearGrids() override { lines.clear(); }
  void ResetFilter() override { ++filterResets; }
  void addResultLine(int row) override { lines[row] = false; }
  bool RowPassesFilter(int row) override {
    // As the filter bar's numeric test throws for a filter text that is no number.
    if (filterThrows) throw Error("'abc' is not a valid integer value");
    return row != hiddenRow;
  }
  void setResultLineVisible(int row, bool visible) override { lines.at(row) = visible; }
  void repaintResults() override { ++repaints; }
  void setStatusBar(const std::string& urls, const std::string& finished, const std::string& status) override {
    urlsPanel = urls;
    finishedPanel = finished;
    statusPanel = status;
    statusHistory.push_back(status);
  }
  void setRawHeaderText(const std::string& text) override { rawHeader = text; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  bool DiagnosticsOn() const override { return diagnostics; }
  void ShowClientStates(const std::string& text) override { clientStates = text; }

  bool menusEnabled = true;
  bool abortEnabled = false;
  bool placeholderCleared = false;
  int filterResets = 0;
  std::map<int, bool> lines;  // results-grid lines: row index -> visible
  int hiddenRow = -1;         // the one row the filter rejects
  bool filterThrows = false;  // RowPassesFilter throws Error
  int repaints = 0;
  std::string urlsPanel, finishedPanel, statusPanel;
  std::vector<std::string> statusHistory;  // every status panel text, in order
  std::string rawHeader = "stale";
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  bool diagnostics = false;
  std::string clientStates;
};
