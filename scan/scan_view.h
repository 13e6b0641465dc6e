// What the scan controller needs of a window: the main window implements it,
// the terminal front end implements it for a terminal, tests implement it to
// record what happened. Every call comes on the GUI thread.
//
// The rule for every implementation: no call may run a nested event loop (no
// modal exec(), no processEvents()). The calls come from inside client events
// and timers; a loop run there lets other clients and timers re-enter the
// controller half-way through its work. A message box is opened and the call
// returns at once (QMessageBox::open, or a queued call that shows it later).
#pragma once

#include <string>

class ScanView {
 public:
  virtual ~ScanView() = default;

  // Disables (false) or re-enables the menus that load, save, export or
  // change settings.
  virtual void EnableScanMenus(bool enabled) = 0;
  // The "Abort Scan" button.
  virtual void setAbortEnabled(bool enabled) = 0;
  // Takes the results grid out of its start-up placeholder mode.
  virtual void clearGridPlaceholder() = 0;
  // Removes every line of the results grid and the chain pane.
  virtual void clearGrids() = 0;
  // Unticks "Filter" and "Invert Filter"; no line's visibility changes.
  virtual void ResetFilter() = 0;
  // Appends a hidden results-grid line for the origin row.
  virtual void addResultLine(int row) = 0;
  // Whether the row passes the filter in force now. May throw Error (a
  // numeric filter text that is no number): the controller shows it through
  // ShowError and the scan goes on.
  virtual bool RowPassesFilter(int row) = 0;
  virtual void setResultLineVisible(int row, bool visible) = 0;
  // A chain's origin row changed: repaint the results grid.
  virtual void repaintResults() = 0;
  // The three status-bar panels ("URLs: ...", "Finished: ...", "Status: ...")
  // and the "Total rows:" / "Filtered rows:" counters, which the view counts.
  virtual void setStatusBar(const std::string& urls, const std::string& finished,
                            const std::string& status) = 0;
  virtual void setRawHeaderText(const std::string& text) = 0;
  // A message box: "Trelvo has finished!" or "Trelvo has aborted scan!".
  virtual void ShowMessage(const std::string& text) = 0;
  // An error caught in a timer or client handler: the window shows it as the
  // program-wide error handler does and ends any bulk update of the grids.
  virtual void ShowError(const std::string& text) = 0;
  // The diagnostics view: whether it is on, and its client-state text.
  virtual bool DiagnosticsOn() const { return false; }
  virtual void ShowClientStates(const std::string& /*text*/) {}
};
