/*
 * Checks summarize() on small tables whose counts, times and host rankings can be worked out by
 * hand. Fixture turns a table into rows plus the grid lines that point at them, and both go to
 * summarize(). The first test covers classes, times and the filter, the second the cut to ten
 * hosts and the bin captions.
 */
#include "reports/scan_summary.h"

#include <gtest/gtest.h>

#include "scan/response_recording.h"

namespace {

struct Line {
  const char* host;
  int status;
  bool answered;  // a status line came
  double seconds;
  const char* redirects;
  bool visible;
  const char* reason = "";
};

struct Fixture {
  ResultRows rows;
  std::vector<GridLine> lines;
  explicit Fixture(const std::vector<Line>& table) {
    for (const Line& line : table) {
      trow& row = rows.nextRow();
      row.host = line.host;
      row.statusCode = line.status;
      // An unanswered line keeps its status code but gets no header, so the two c.test lines with
      // 404 must land in classes of their own, not beside b.test's 404.
      row.header = line.answered ? "HTTP/1.1 " + std::to_string(line.status) + " X\r\n\r\n" : "";
      row.reason = line.reason;
      row.responseTime = line.seconds;
      row.redirects = line.redirects;
      row.chainId = rows.RowCount() + 1;
      // Until commitRow() runs, RowCount() is the index of the row being filled, so the line has
      // to be added first.
      lines.push_back({rows.RowCount(), line.visible, false});
      rows.commitRow();
    }
  }
};

TEST(ScanSummary, CountsTheVisibleLinesByClassTimeChainAndHost) {
  Fixture fixture({
      {"a.test", 200, true, 0.05, "0", true},
      {"a.test", 301, true, 0.3, "2 ", true},
      {"b.test", 404, true, 1.5, "0", true},
      {"b.test", 503, true, 12, "3  Loop", true},
      {"c.test", 404, false, 0, "0", true, "can't resolve hostname to IP address"},
      {"c.test", 404, false, 30, "0", true, kTimeoutReason},
      {"d.test", 200, true, 99, "5 ", false},  // hidden by the filter
      {"e.test", 102, true, 0.2, "1 ", true},
  });
  const ScanSummary summary = summarize(fixture.lines, fixture.rows);
  EXPECT_EQ(summary.urls, 7);
  EXPECT_EQ(summary.byClass, (std::array<int, kStatusClassCount>{1, 1, 1, 1, 1, 1, 1}));
  // The "3  Loop" line is the one in the last class; index 3 stays empty.
  EXPECT_EQ(summary.chainLengths, (std::array<int, kChainLengthClassCount>{4, 1, 1, 0, 1}));
  // Answered: 0.05, 0.2, 0.3, 1.5, 12.
  EXPECT_EQ(summary.timedUrls, 5);
  EXPECT_EQ(summary.timeBins, (std::array<int, kTimeBinCount>{1, 1, 1, 0, 1, 0, 0, 1}));
  EXPECT_DOUBLE_EQ(summary.medianSeconds, 0.3);
  // With five times the 95th percentile is the largest, not a value interpolated between 1.5 and
  // 12.
  EXPECT_DOUBLE_EQ(summary.p95Seconds, 12);

  ASSERT_EQ(summary.slowestHosts.size(), 3u);  // c.test never answered
  EXPECT_EQ(summary.slowestHosts[0].host, "b.test");
  // (1.5 + 12) / 2; a.test comes last, its mean of 0.175 just below e.test's 0.2.
  EXPECT_DOUBLE_EQ(summary.slowestHosts[0].meanSeconds, 6.75);
  EXPECT_EQ(summary.slowestHosts[2].host, "a.test");
  ASSERT_EQ(summary.failingHosts.size(), 2u);
  EXPECT_EQ(summary.failingHosts[0].host, "b.test");  // ties by name
  EXPECT_EQ(summary.failingHosts[0].failures, 2);
  EXPECT_EQ(summary.failingHosts[1].host, "c.test");

  // Passing false counts the hidden d.test line too.
  EXPECT_EQ(summarize(fixture.lines, fixture.rows, false).urls, 8);
}

TEST(ScanSummary, KeepsTenHostsAndCaptionsItsBins) {
  std::vector<Line> table;
  static const char* const names[] = {"h00", "h01", "h02", "h03", "h04", "h05",
                                      "h06", "h07", "h08", "h09", "h10", "h11"};
  // Twelve hosts fail once each, at 0 to 1.1 seconds, so both host lists have two too many.
  for (int k = 0; k < 12; ++k) table.push_back({names[k], 500, true, 0.1 * k, "0", true});
  Fixture fixture(table);
  const ScanSummary summary = summarize(fixture.lines, fixture.rows);
  ASSERT_EQ(summary.slowestHosts.size(), 10u);
  EXPECT_EQ(summary.slowestHosts.front().host, "h11");
  EXPECT_EQ(summary.failingHosts.size(), 10u);
  EXPECT_EQ(summarize({}, fixture.rows).urls, 0);
  EXPECT_EQ(timeBinCaption(0), "< 0.1 s");
  EXPECT_EQ(timeBinCaption(1), "0.1-0.25 s");
  EXPECT_EQ(timeBinCaption(kTimeBinCount - 1), ">= 10 s");
}

}  // namespace
