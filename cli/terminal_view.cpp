#include "cli/terminal_view.h"

#include <unistd.h>

#include <cstdio>

void TerminalView::setStatusBar(const std::string& urls, const std::string& finished, const std::string& status) {
  m_urls = urls;
  m_finished = finished;
  m_status = status;
}

void TerminalView::ShowError(const std::string& text) { std::fprintf(stderr, "trelvo-cli: %s\n", text.c_str()); }

void TerminalView::startProgress(int total) {
  m_start = std::chrono::steady_clock::now();
  m_progress.start(0, total);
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
  if (m_terminal && !final)
    std::fprintf(stderr, "\r\033[K%s", line);
  else
    std::fprintf(stderr, "%s%s\n", m_terminal ? "\r\033[K" : "", line);
  std::fflush(stderr);
}
