#include "cli/terminal_view.h"

#include <unistd.h>

#include <cstdio>

void TerminalView::setStatusBar(const std::string& urls, const std::string& finished, const std::string& status) {
  m_urls = urls;
  m_finished = finished;
  m_status = status;
}

void TerminalView::ShowError(const std::string& text) { std::fprintf(stderr, "trelvo-cli: %s\n", text.c_str()); }

void TerminalView::printProgress(int rowsRecorded, bool final) {
  if (!m_terminalChecked) {
    m_terminal = isatty(STDERR_FILENO);
    m_terminalChecked = true;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  const double rate = seconds > 0 ? rowsRecorded / seconds : 0;
  char line[512];
  std::snprintf(line, sizeof line, "%s  %s  %s  %.0f rows/s", m_urls.c_str(), m_finished.c_str(), m_status.c_str(), rate);
  if (m_terminal && !final)
    std::fprintf(stderr, "\r\033[K%s", line);
  else
    std::fprintf(stderr, "%s%s\n", m_terminal ? "\r\033[K" : "", line);
  std::fflush(stderr);
}
