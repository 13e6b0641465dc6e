// RecordingScanEvents: ScanEvents for tests. It records what the controller
// announced and keeps what a window would have made of it (results lines
// with a stand-in filter's verdict, status-bar texts, messages, errors, menu
// and button states), so a test can check either afterwards. A test may also
// hook each event to look at the records at that moment.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/status_panels.h"
#include "scan/scan_events.h"

class RecordingScanEvents : public ScanEvents {
 public:
  void scanStarted() override {
    menusEnabled = false;
    abortEnabled = true;
    placeholderCleared = true;
    ++filterResets;
    rawHeader.clear();
    lines.clear();
  }
  void rowRecorded(int row, bool isOrigin) override {
    if (onRowRecorded) onRowRecorded(row, isOrigin);
    if (!isOrigin) return;
    lines[row] = false;
    // As the filter bar's numeric test throws for a filter text that is no number.
    if (filterThrows) throw Error("'abc' is not a valid integer value");
    lines[row] = row != hiddenRow;
  }
  void originRowChanged(int row) override {
    ++repaints;
    if (onOriginRowChanged) onOriginRowChanged(row);
  }
  void countsChanged(const ScanCounts& counts) override {
    const StatusPanels panels = makeStatusPanels(counts.totalUrls, counts.redirects, counts.finished, counts.statusText);
    urlsPanel = panels.urls;
    finishedPanel = panels.finished;
    statusPanel = panels.status;
    statusHistory.push_back(panels.status);
    countsHistory.push_back(counts);
  }
  void scanEnded(ScanOutcome outcome) override {
    menusEnabled = true;
    abortEnabled = false;
    messages.push_back(scanEndMessage(outcome));
    outcomes.push_back(outcome);
    if (onScanEnded) onScanEnded(outcome);
  }
  void error(const std::string& message) override { errors.push_back(message); }
  bool wantsClientStates() const override { return diagnostics; }
  void clientStatesChanged(const std::string& text) override { clientStates = text; }

  // Called at each event, before it is recorded (rowRecorded) or after.
  std::function<void(int row, bool isOrigin)> onRowRecorded;
  std::function<void(int row)> onOriginRowChanged;
  std::function<void(ScanOutcome)> onScanEnded;

  bool menusEnabled = true;
  bool abortEnabled = false;
  bool placeholderCleared = false;
  int filterResets = 0;
  std::map<int, bool> lines;  // results lines of origin rows: row index -> visible
  int hiddenRow = -1;         // the one row the stand-in filter rejects
  bool filterThrows = false;  // the stand-in filter throws Error
  int repaints = 0;           // originRowChanged events
  std::string urlsPanel, finishedPanel, statusPanel;
  std::vector<std::string> statusHistory;  // every status panel text, in order
  std::vector<ScanCounts> countsHistory;   // every countsChanged, in order
  std::string rawHeader = "stale";
  std::vector<std::string> messages;
  std::vector<ScanOutcome> outcomes;
  std::vector<std::string> errors;
  bool diagnostics = false;
  std::string clientStates;
};
