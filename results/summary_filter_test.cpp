#include "results/summary_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "results/row_filter.h"
#include "scan/response_recording.h"

namespace {

trow makeRow(int status, const char* reason, const char* redirects, bool answered = true) {
  // As the scan records them: no header after a failure, 404 its status.
  trow row;
  row.statusCode = status;
  row.reason = reason;
  row.redirects = redirects;
  if (answered) row.header = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  return row;
}

// Origin rows of every kind the Summary panel tells apart, with the texts
// that could fool a filter: loops after two and three hops, a long chain
// whose count begins with "1", a failure that is no timeout.
const std::vector<trow> kRows = {
    makeRow(200, "OK", "0"),
    makeRow(204, "No Content", "0"),
    makeRow(301, "Moved", "1 "),
    makeRow(302, "Found", "2 "),
    makeRow(301, "Moved", "3  Loop"),
    makeRow(302, "Found", "2  Loop"),
    makeRow(308, "Permanent", "12 "),
    makeRow(404, "Not Found", "0"),
    makeRow(503, "Unavailable", "0"),
    makeRow(404, "can't connect: Connection refused", "0", false),
    makeRow(404, "can't resolve hostname to IP address", "0", false),
    makeRow(0, kTimeoutReason, "0", false),
    makeRow(404, kTimeoutReason, "0", false),
    // Four-digit codes a server may send: "Other" in the panel, though their
    // text begins as a class's would.
    makeRow(2000, "Odd", "0"),
    makeRow(4040, "Odd", "0"),
    makeRow(301, kTimeoutReason, "1 "),  // a reason phrase that reads as the timeout's
};

std::vector<int> passing(const BarFilter& filter) {
  const FilterState state{filterColumnOfChoice(filter.choice), true, false, filter.text, filter.statusClass};
  std::vector<int> rows;
  for (int i = 0; i < static_cast<int>(kRows.size()); ++i)
    if (RowPassesFilter(kRows[size_t(i)], state)) rows.push_back(i);
  return rows;
}

// A bar's filter shows exactly the lines the bar counts.
TEST(SummaryFilterTest, StatusClassFilterShowsThatClass) {
  int expressed = 0;
  for (int k = 0; k < kStatusClassCount; ++k) {
    const auto statusClass = static_cast<StatusClass>(k);
    const auto filter = filterForStatusClass(statusClass);
    if (!filter) continue;
    ++expressed;
    std::vector<int> expected;
    for (int i = 0; i < static_cast<int>(kRows.size()); ++i) {
      if (statusClassOf(kRows[size_t(i)]) == statusClass) expected.push_back(i);
    }
    EXPECT_FALSE(expected.empty()) << statusClassCaption(statusClass);
    EXPECT_EQ(passing(*filter), expected) << statusClassCaption(statusClass);
  }
  // 2xx to 5xx and timed out; "Failed to connect" and "Other" have no filter.
  EXPECT_EQ(expressed, 5);
  EXPECT_FALSE(filterForStatusClass(StatusClass::Failed));
  EXPECT_FALSE(filterForStatusClass(StatusClass::Other));
}

TEST(SummaryFilterTest, ChainLengthFilterShowsExactlyThatLength) {
  for (int lengthClass = 0; lengthClass < kChainLengthClassCount; ++lengthClass) {
    const auto filter = filterForChainLength(lengthClass);
    if (lengthClass >= 1 && lengthClass <= 3) {
      EXPECT_FALSE(filter) << chainLengthCaption(lengthClass);
      continue;
    }
    ASSERT_TRUE(filter) << chainLengthCaption(lengthClass);
    std::vector<int> expected;
    for (int i = 0; i < static_cast<int>(kRows.size()); ++i)
      if (chainLengthClassOf(kRows[size_t(i)]) == lengthClass) expected.push_back(i);
    EXPECT_EQ(passing(*filter), expected) << chainLengthCaption(lengthClass);
  }
}

}  // namespace
