// The results model over a million lines: appending them, sorting by URL and
// by status, and the filter "URL contains". Prints seconds and lines/s.
#include <QCoreApplication>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <random>
#include <string>

#include "base/text_utils.h"
#include "results/results_model.h"

namespace {

constexpr int kLines = 1000000;

// URLs as a crawl of many sites gives them: a few thousand hosts, a shared
// "https://www." start, paths of a few segments with query strings.
void fillRows(ResultRows& rows) {
  // The fixed seed gives the same rows on each run, so timings of two builds can be compared.
  std::mt19937 random(12345);
  const char* words[] = {"products", "blog",  "category", "item", "news",    "About-Us", "contact", "shop",
                         "index",    "Search", "static",  "img",  "article", "user",     "login",   "cart"};
  const char* tlds[] = {".com", ".org", ".net", ".de", ".co.uk", ".io"};
  // Six of the twelve entries are 200, so about half the rows get it; 301 and 302 together come to
  // about a sixth.
  const int statuses[] = {200, 200, 200, 200, 200, 200, 301, 302, 404, 500, 403, 0};
  for (int i = 0; i < kLines; ++i) {
    trow& row = rows.nextRow();
    const unsigned host = random() % 3000;
    row.host = (random() % 4 ? "www.site" : "cdn.example") + std::to_string(host) + tlds[host % 6];
    row.url = (random() % 5 ? "https://" : "http://") + row.host + "/";
    const int segments = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < segments; ++k) row.url += std::string(words[random() % 16]) + "/";
    row.url += "page-" + std::to_string(random() % 100000) + ".html";
    if (random() % 3 == 0) row.url += "?id=" + std::to_string(random());
    row.statusCode = statuses[random() % 12];
    row.reason = row.statusCode == 200 ? "OK" : "Moved Permanently";
    row.contentType = "text/html; charset=utf-8";
    row.size = static_cast<int>(random() % 200000);
    // Only 3000 different values, 0 to 2.999, so a million rows hold about 333 of each and sorting
    // by them meets many ties.
    row.responseTime = (random() % 3000) / 1000.0;
    row.redirects = row.statusCode / 100 == 3 ? "1 " : "0";
    row.finalUrl = "Original";
    row.protocol = "HTTP/1.1";
    row.chainId = i;
    rows.commitRow();
  }
}

// The rate divides by kLines whatever work does, so it is only meaningful for work that covers all
// the lines.
template <typename Work>
void timed(const char* what, Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-34s %7.3f s  %12.0f lines/s\n", what, seconds, kLines / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  QCoreApplication app(argc, argv);

  ResultRows rows;
  // Filled before the first timed step, so making the rows is not part of any figure.
  fillRows(rows);
  ResultsModel model(rows, GridKind::Results);

  timed("append 1M visible lines", [&] {
    for (int row = 0; row < kLines; ++row) model.appendLine(row, true);
  });
  // The steps share one model and run in this order, each starting from the state the one before
  // left.
  timed("sort by URL ascending", [&] { model.sortLines(0, true); });
  timed("sort by URL descending", [&] { model.sortLines(0, false); });
  timed("sort by Status Code", [&] { model.sortLines(3, true); });
  timed("sort by Response", [&] { model.sortLines(1, true); });
  timed("sort by Redirects", [&] { model.sortLines(7, true); });
  // Each of a URL's one to four segments is "shop" one time in 16, so roughly 15 in 100 URLs
  // match.
  timed("filter URL contains \"shop/\"", [&] { model.ApplyFilter({0, true, false, "shop/"}); });
  // Has to come before the next filter, which changes the visible count.
  std::printf("  %d of %d lines visible\n", model.visibleLineCount(), model.lineCount());
  // No generated word, host or page name contains this text, so every line fails the test.
  timed("filter URL contains (no match)", [&] { model.ApplyFilter({0, true, false, "zzqq"}); });
  timed("filter Status Code begins with 3", [&] { model.ApplyFilter({3, true, false, "3"}); });
  timed("filter off (Don't Filter)", [&] { model.ApplyFilter({-1, false, false, ""}); });
  timed("rowChanged on every row", [&] {
    for (int row = 0; row < kLines; ++row) model.rowChanged(row);
  });
  return 0;
}
