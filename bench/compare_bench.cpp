// compare_bench: two generated reports of ROWS rows each (one in ten a
// redirect hop of the row before, headers of about 170 bytes as bench/rows
// makes them), the later one with changes spread through it, compared the way
// trelvo-cli --compare compares them; one step a process, so each peak
// memory is its own (bench/compare).
//
//   compare_bench write OLD NEW [ROWS]   generate both reports, row by row
//   compare_bench run OLD NEW CSV        compare them, write the changes as CSV
//
// The later report: of every 1000 rows, 8 origin URLs answer 404 instead of
// 200, 8 are gone, 5 new ones come, 2 redirect to another final URL and 2
// answer without their redirect; and every origin URL's scheme is written in
// capitals, which must still match (the queue's rule).
#include <QCoreApplication>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>

#include <sys/resource.h>

#include "base/safe_write.h"
#include "base/text_utils.h"
#include "reports/report_file.h"
#include "reports/scan_compare.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

std::string urlOf(long i) {
  return "https://www.example" + std::to_string(i % 5000) + ".com/path/to/page-" + std::to_string(i) + ".html";
}

// What the later scan changes at the origin row i (rows i % 10 < 9; row
// i % 10 == 8 redirects to the hop i + 1).
enum class Change { None, NotFound, Gone, OtherFinalUrl, NoHop };

Change changeOf(long origin) {
  if (origin % 10 == 8) {
    const long chain = (origin / 10) % 100;
    return chain < 2 ? Change::OtherFinalUrl : chain < 4 ? Change::NoHop : Change::None;
  }
  const long k = origin % 1000;
  return k < 10 ? Change::NotFound : k >= 30 && k < 40 ? Change::Gone : Change::None;
}

// Row i of a report, in the earlier or the later scan.
trow rowOf(long i, bool later) {
  trow row;
  const bool hop = i % 10 == 9;
  const Change change = later ? changeOf(hop ? i - 1 : i) : Change::None;
  const bool redirects = !hop && i % 10 == 8 && change != Change::NoHop;
  row.url = urlOf(i);
  if (hop && change == Change::OtherFinalUrl) row.url += "?moved";
  // The later list has its URLs in capitals: still the same URLs.
  if (!hop && later) row.url = "HTTPS" + row.url.substr(5);
  row.statusCode = redirects ? 301 : change == Change::NotFound ? 404 : 200;
  row.reason = row.statusCode == 301 ? "Moved Permanently" : row.statusCode == 404 ? "Not Found" : "OK";
  row.header = "HTTP/1.1 " + std::to_string(row.statusCode) + " " + row.reason +
               "\r\nServer: nginx/1.22.1\r\nDate: Tue, 15 Dec 2026 15:00:01 GMT\r\nContent-Type: text/html\r\n"
               "Content-Length: 1234\r\nConnection: close\r\n";
  if (redirects) row.nextUrl = urlOf(i + 1) + (change == Change::OtherFinalUrl ? "?moved" : "");
  row.contentType = "text/html";
  row.finalUrl = redirects ? row.nextUrl : "Original";
  row.host = "www.example" + std::to_string(i % 5000) + ".com";
  row.document = "page-" + std::to_string(i) + ".html";
  row.protocol = "https";
  row.redirects = redirects ? "1 " : "0";
  row.size = 1234;
  row.chainId = static_cast<int>((hop ? i - 1 : i) + 1);
  row.responseTime = 0.123;
  row.isRedirect = hop;
  return row;
}

// Whether the later scan has row i: gone origins are not there, nor the hop
// of an origin that no longer redirects.
bool laterHas(long i) {
  const Change change = changeOf(i % 10 == 9 ? i - 1 : i);
  return change != Change::Gone && !(i % 10 == 9 && change == Change::NoHop);
}

void write(const QString& fileName, long rows, bool later) {
  StagedFiles files;
  long next = 0, extra = 0;
  files.add(fileName, [&](std::string& piece) {
    while (piece.size() < kFilePieceBytes && next < rows) {
      const long i = next++;
      if (!later || laterHas(i)) appendReportRow(piece, rowOf(i, later));
      // 5 new origin URLs in every 1000 of the later scan.
      if (later && i % 200 == 100) appendReportRow(piece, rowOf(rows + 1 + extra++ * 10, false));
    }
    return next < rows;
  });
  files.commit();
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  QCoreApplication app(argc, argv);
  const std::string step = argc > 1 ? argv[1] : "";
  if (step == "write" && argc >= 4) {
    const long rows = argc > 4 ? std::stol(argv[4]) : 1000000;
    const auto start = Clock::now();
    write(QString::fromLocal8Bit(argv[2]), rows, false);
    write(QString::fromLocal8Bit(argv[3]), rows, true);
    std::printf("generated two reports of %ld rows in %.2f s\n", rows, secondsSince(start));
    return 0;
  }
  if (step == "run" && argc == 5) {
    const auto start = Clock::now();
    const ScanComparison comparison =
        compareReports(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const double compared = secondsSince(start);
    writeFileSafely(QString::fromLocal8Bit(argv[4]), comparisonCsvPieces(comparison));
    std::printf("compare: %zu and %zu origin URLs in %.2f s (CSV of %zu changes written after %.2f s), CPU %.2f s, "
                "peak %ld MB\n  %s\n",
                comparison.before.origins.size(), comparison.after.origins.size(), compared, comparison.changes.size(),
                secondsSince(start), cpuSeconds(), peakKib() / 1024, comparisonCountsText(comparison).c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: compare_bench write OLD NEW [ROWS] | run OLD NEW CSV\n");
  return 2;
}
