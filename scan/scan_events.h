// ScanEvents: what the scan controller announces, and only that: a scan
// started, a row was recorded, a chain's origin row changed, the counts
// changed, the scan ended, an error happened. Each front end decides what to
// show: the window's presenter appends lines to the results model with the
// filter's verdict and updates menus, status bar and message boxes; the
// terminal view prints; tests record. Every call comes on the GUI thread.
//
// The rule for every implementation: no call may run a nested event loop (no
// modal exec(), no processEvents()). The calls come from inside client events
// and timers; a loop run there lets other clients and timers re-enter the
// controller half-way through its work. A message box is opened and the call
// returns at once (QMessageBox::open, or a queued call that shows it later).
// What a call throws is caught by the controller and passed to error(); the
// scan goes on.
#pragma once

#include <string>

// The title that the completion and abort messages begin with.
inline constexpr const char* kProgramTitle = "Trelvo";

// How a scan ended: every URL was checked, or the user aborted it.
enum class ScanOutcome { Completed, Aborted };

// The status bar's figures as numbers, as the last UpdateStatusBar left them.
struct ScanCounts {
  int totalUrls = 0;        // "URLs: "
  int redirects = 0;        // "  Redirects: "
  int finished = 0;         // "Finished: "
  int streamsLeft = -1;     // N of "N streams left" while that text is shown, else -1
  std::string statusText;   // after "Status: "
};

// "Trelvo has finished!" or "Trelvo has aborted scan!": what the front ends
// say when a scan ends.
inline std::string scanEndMessage(ScanOutcome outcome) {
  return std::string(kProgramTitle) + (outcome == ScanOutcome::Completed ? " has finished!" : " has aborted scan!");
}

class ScanEvents {
 public:
  virtual ~ScanEvents() = default;

  // A scan begins: the queue is shuffled, the rows of the last scan are gone
  // and TotalUrls counts the queue. countsChanged follows.
  virtual void scanStarted() = 0;
  // A row was recorded and is complete, its chain up to date: an origin row
  // (isOrigin; the front end's results line) or a redirect hop.
  virtual void rowRecorded(int row, bool isOrigin) = 0;
  // A chain's origin row changed its finalUrl and redirects (a hop was
  // recorded after it); comes after rowRecorded of that hop.
  virtual void originRowChanged(int row) = 0;
  // A chain has its last row: no further hop of it will be recorded. Comes
  // after the events of that row. A chain cut off by an abort, while a hop
  // was still to come, never ends (a scan journal leaves it out).
  virtual void chainEnded(int /*chainId*/) {}
  // The status figures changed (ScanController::counts() gives them too).
  virtual void countsChanged(const ScanCounts& counts) = 0;
  // The scan completed or the user aborted it; the last countsChanged came
  // before. Once a scan.
  virtual void scanEnded(ScanOutcome outcome) = 0;
  // An error caught in a timer or client handler (or thrown by one of these
  // calls); the scan goes on.
  virtual void error(const std::string& message) = 0;

  // The diagnostics view: whether it wants the client states, and their
  // text ("state  count" lines) on every client state change while it does.
  virtual bool wantsClientStates() const { return false; }
  virtual void clientStatesChanged(const std::string& /*text*/) {}
};
