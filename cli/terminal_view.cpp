/*
 * Keeps the scan's result lines and status texts and prints progress and errors to standard error.
 * Each scan start resets this state, count changes refresh the panel texts, and printProgress()
 * joins them with the figures sampled from m_progress. Progress and error() both go through
 * toStderr(), which picks the writer or the direct path.
 */
#include "cli/terminal_view.h"

#include <unistd.h>

#include <cstdio>

#include "base/errors.h"
#include "base/status_panels.h"
#include "cli/stdout_writer.h"

void TerminalView::scanStarted() {
  // Start lines serve one scan: they are moved out here, so the next scan begins empty unless they
  // are set again.
  m_lines = std::move(m_startLines);
  m_startLines.clear();
  m_endMessage.clear();
  m_aborted = false;
  m_progressStarted = false;
}

void TerminalView::countsChanged(const ScanCounts& counts) {
  const StatusPanels panels = makeStatusPanels(counts.totalUrls, counts.redirects, counts.finished, counts.statusText);
  m_urls = panels.urls;
  m_finished = panels.finished;
  m_status = panels.status;
  // The scan's origin URLs are counted by its first counts: the progress
  // counts from here.
  if (!m_progressStarted) {
    m_progressStarted = true;
    m_start = std::chrono::steady_clock::now();
    m_progress.start(0, counts.totalUrls);
  }
}

void TerminalView::scanEnded(ScanOutcome outcome) {
  m_endMessage = scanEndMessage(outcome);
  m_aborted = outcome == ScanOutcome::Aborted;
  // Called last, so the handler already sees the new end message and abort flag.
  if (m_onEnd) m_onEnd();
}

void TerminalView::error(const std::string& message) { toStderr("trelvo-cli: " + message + "\n", false); }

void TerminalView::toStderr(const std::string& text, bool droppable) {
  if (!m_stderr) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  // Errors and the final progress line are not droppable, so they are queued even behind a lagging
  // reader.
  if (droppable && !m_stderr->idle()) return;
  try {
    m_stderr->write(text);
  } catch (const Error&) {
    // Nobody reads standard error any more: the scan and its outputs go on.
  }
}

void TerminalView::printProgress(int finished, int rowsRecorded, bool final) {
  if (!m_terminalChecked) {
    m_terminal = isatty(STDERR_FILENO);
    m_terminalChecked = true;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  m_progress.sample(seconds, finished, rowsRecorded);
  char line[512];
  std::snprintf(line, sizeof line, "%s  %s  %s  %s", m_urls.c_str(), m_finished.c_str(), m_status.c_str(),
                m_progress.text().c_str());
  // The prefix returns to column one and erases the line, so a shorter text leaves no remains of a
  // longer one.
  if (m_terminal && !final)
    toStderr(std::string("\r\033[K") + line, true);
  else
    toStderr(std::string(m_terminal ? "\r\033[K" : "") + line + "\n", !final);
}
