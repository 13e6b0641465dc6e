#include "cli/terminal_view.h"

#include <unistd.h>

#include <cstdio>

#include "base/status_panels.h"

void TerminalView::scanStarted() {
  m_lines.clear();
  m_endMessage.clear();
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
  if (m_onEnd) m_onEnd();
}

void TerminalView::error(const std::string& message) { std::fprintf(stderr, "trelvo-cli: %s\n", message.c_str()); }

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
  if (m_terminal && !final)
    std::fprintf(stderr, "\r\033[K%s", line);
  else
    std::fprintf(stderr, "%s%s\n", m_terminal ? "\r\033[K" : "", line);
  std::fflush(stderr);
}
