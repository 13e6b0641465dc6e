// rows_bench: a generated report of ROWS rows (default a million, one in ten a
// redirect hop of the row before) written and read back, with MB/s, and the
// rows' own text bytes beside the process's peak memory; or, with "queue", a
// URL list of that many lines loaded into the queue the way "Load URLs from
// file" does. One step a process, so each peak is its own (bench/rows).
//
//   rows_bench write FILE [ROWS]   generate, write the report
//   rows_bench read FILE           read the report
//   rows_bench queue FILE [ROWS]   write a URL list, then load it
//   rows_bench html FILE [LINES]   generate LINES origin URLs (one in ten
//                                  redirecting once), write the HTML report
#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include "base/result_rows.h"
#include "base/scan_data.h"
#include "base/text_utils.h"
#include "intake/url_intake.h"
#include "reports/html_report.h"
#include "reports/report_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// User and system CPU seconds the process has used so far: beside the wall
// clock, since other work on a shared machine stretches that.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string urlOf(int i) { return "https://www.example" + std::to_string(i % 5000) + ".com/path/to/page-" + std::to_string(i) + ".html"; }

size_t textBytes(const trow& row) {
  return row.url.size() + row.header.size() + row.reason.size() + row.contentType.size() + row.finalUrl.size() +
         row.nextUrl.size() + row.host.size() + row.document.size() + row.protocol.size() + row.redirects.size();
}

void fill(ResultRows& rows, int count) {
  for (int i = 0; i < count; ++i) {
    trow& row = rows.nextRow();
    const bool hop = i % 10 == 9;
    row.url = urlOf(i);
    row.statusCode = hop ? 200 : (i % 10 == 8 ? 301 : 200);
    row.reason = row.statusCode == 301 ? "Moved Permanently" : "OK";
    row.header = "HTTP/1.1 " + std::to_string(row.statusCode) + " " + row.reason +
                 "\r\nServer: nginx/1.22.1\r\nDate: Tue, 15 Dec 2026 15:00:01 GMT\r\nContent-Type: text/html\r\n"
                 "Content-Length: 1234\r\nConnection: close\r\n";
    if (row.statusCode == 301) row.nextUrl = urlOf(i + 1);
    row.contentType = "text/html";
    row.finalUrl = row.url;
    row.host = "www.example" + std::to_string(i % 5000) + ".com";
    row.document = "page-" + std::to_string(i) + ".html";
    row.protocol = "https";
    row.redirects = hop ? "1" : "0";
    row.size = 1234;
    row.chainId = hop ? i : i + 1;
    row.responseTime = 0.123;
    row.isRedirect = hop;
    rows.commitRow();
  }
}

// Origin lines for the HTML report: one in ten redirects once (its hop a row
// of the same chain), one in twenty answers 404, times spread to 2 s.
std::vector<GridLine> fillLines(ResultRows& rows, int count) {
  std::vector<GridLine> lines;
  for (int i = 0; i < count; ++i) {
    const bool redirects = i % 10 == 8;
    for (int hop = 0; hop <= (redirects ? 1 : 0); ++hop) {
      trow& row = rows.nextRow();
      row.url = hop ? urlOf(i) + "?moved" : urlOf(i);
      row.statusCode = redirects && !hop ? 301 : (i % 20 == 3 ? 404 : 200);
      row.reason = row.statusCode == 301 ? "Moved Permanently" : row.statusCode == 404 ? "Not Found" : "OK";
      row.header = "HTTP/1.1 " + std::to_string(row.statusCode) + " " + row.reason +
                   "\r\nServer: nginx/1.22.1\r\nDate: Tue, 15 Dec 2026 15:00:01 GMT\r\nContent-Type: text/html\r\n"
                   "Content-Length: 1234\r\nConnection: close\r\n";
      if (row.statusCode == 301) row.nextUrl = urlOf(i) + "?moved";
      row.contentType = "text/html";
      row.finalUrl = redirects ? urlOf(i) + "?moved" : "Original";
      row.host = "www.example" + std::to_string(i % 5000) + ".com";
      row.document = "page-" + std::to_string(i) + ".html";
      row.protocol = "https";
      row.redirects = redirects && !hop ? "1 " : "0";
      row.size = 1234;
      row.chainId = i + 1;
      row.responseTime = (i * 7919 % 2000) / 1000.0;
      row.isRedirect = hop > 0;
      if (!hop) lines.push_back({rows.RowCount(), true, false});
      rows.commitRow();
    }
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: rows_bench write|read|queue|html FILE [ROWS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const QString file = QString::fromLocal8Bit(argv[2]);
  const int count = argc > 3 ? std::stoi(argv[3]) : 1000000;
  const long baseKib = peakKib();
  if (mode == "queue") {
    {
      std::ofstream list(argv[2], std::ios::binary);
      for (int i = 0; i < count; ++i) list << urlOf(i) << "\r\n";
    }
    ScanData data;
    const double cpu = cpuSeconds();
    const auto start = Clock::now();
    loadUrlsFromFile(file, data.urlQueue);
    const double seconds = secondsSince(start);
    const double loadCpu = cpuSeconds() - cpu;
    const long loadPeakKib = peakKib();
    // The order is made when it is first looked at (the scan's start).
    const auto sortStart = Clock::now();
    const size_t first = data.urlQueue.entries().front().url.size();
    std::printf("queue: %d lines loaded in %.2f s (CPU %.2f s), %zu URLs queued, peak %.0f MB; ordered at the first "
                "look in %.2f s more (first %zu bytes)\n",
                count, seconds, loadCpu, data.urlQueue.size(), loadPeakKib / 1024.0, secondsSince(sortStart), first);
    return 0;
  }
  ResultRows rows;
  if (mode == "html") {
    const std::vector<GridLine> lines = fillLines(rows, count);
    const auto start = Clock::now();
    WriteHtmlReport(lines, rows, {"Using 200 streams; HTTP version: 1.1", "2026-12-16 00:00"}, file, {});
    const double seconds = secondsSince(start);
    const double mb = QFileInfo(file).size() / 1e6;
    std::printf("html: %d lines, %d rows, %.1f MB in %.2f s, peak %.0f MB\n", count, rows.RowCount(), mb, seconds,
                peakKib() / 1024.0);
    return 0;
  }
  if (mode == "write") {
    fill(rows, count);
    const double cpu = cpuSeconds();
    const auto start = Clock::now();
    WriteReport(rows, file);
    const double seconds = secondsSince(start);
    const double mb = QFileInfo(file).size() / 1e6;
    std::printf("write: %d rows, %.0f MB in %.2f s: %.0f MB/s (CPU %.2f s)\n", count, mb, seconds, mb / seconds,
                cpuSeconds() - cpu);
    return 0;
  }
  const double cpu = cpuSeconds();
  const auto start = Clock::now();
  ReadReport(rows, file, [](int) {});
  const double seconds = secondsSince(start);
  const double readCpu = cpuSeconds() - cpu;
  const double mb = QFileInfo(file).size() / 1e6;
  size_t text = 0;
  for (int i = 0; i < rows.RowCount(); ++i) text += textBytes(rows[i]);
  const double perRow = (peakKib() - baseKib) * 1024.0 / rows.RowCount();
  const double textPerRow = double(text) / rows.RowCount();
  std::printf("read: %d rows, %.0f MB in %.2f s: %.0f MB/s (CPU %.2f s); memory a row %.0f bytes for %.0f text "
              "bytes (goal at most %.0f: 1.5 x text + 400)\n",
              rows.RowCount(), mb, seconds, mb / seconds, readCpu, perRow, textPerRow, 1.5 * textPerRow + 400);
  return 0;
}
