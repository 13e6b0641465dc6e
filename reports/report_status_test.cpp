/*
 * Checks the redirect total, the status text and the panels shown for an opened report. Rows are
 * filled in memory with just a redirects text and a chain id, so no report file is needed. One
 * test covers totals that add up, an empty report included; the other covers texts that fail to
 * convert and must leave ScanData as it was.
 */
#include "reports/report_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"

namespace {

// Rows holding the given redirects texts, each its own chain.
void fillRows(ResultRows& rows, const std::vector<std::string>& redirects) {
  int chain = 0;
  for (const std::string& text : redirects) {
    trow& row = rows.nextRow();
    row.redirects = text;
    row.chainId = ++chain;
    rows.commitRow();
  }
}

TEST(ReportStatusTest, RedirectTotalAndPanelsOfAnOpenedReport) {
  ScanData data;
  data.TotalUrls = 77;
  // An origin with two hops, a looping origin with three, its hops' "0".
  fillRows(data.resultRows, {"2 ", "0", "0", "3  Loop", "0", "0", "0", "0"});
  // The total is 2 + 3 = 5, as each "0" adds nothing; the 3 passed here is the line count, which
  // both URLs and Finished show.
  const StatusPanels panels = showReportCounts(data, 3);
  EXPECT_EQ(data.RedirectCount, 5);
  EXPECT_EQ(data.StatusText, "Showing Report");
  EXPECT_EQ(data.TotalUrls, 77);
  EXPECT_EQ(panels.urls, "URLs: 3  Redirects: 5");
  EXPECT_EQ(panels.finished, "Finished: 3");
  EXPECT_EQ(panels.status, "Status: Showing Report");

  ScanData empty;
  const StatusPanels none = showReportCounts(empty, 0);
  EXPECT_EQ(none.urls, "URLs: 0  Redirects: 0");
  EXPECT_EQ(none.finished, "Finished: 0");
}

TEST(ReportStatusTest, RedirectsWithoutDigitsStopBeforeAnythingChanges) {
  const struct {
    const char* redirects;
    const char* message;
  } cases[] = {
      {"", "'' is not a valid integer value"},
      {"Loop", "'' is not a valid integer value"},
      {"99999999999 ", "'99999999999' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    ScanData data;
    data.RedirectCount = 4;
    data.StatusText = "Completed";
    // The first row converts and the second fails, so a sum of 1 is already under way when the
    // error comes.
    fillRows(data.resultRows, {"1 ", c.redirects});
    try {
      showReportCounts(data, 2);
      ADD_FAILURE() << "no error for '" << c.redirects << "'";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(data.RedirectCount, 4);
    EXPECT_EQ(data.StatusText, "Completed");
  }
  // The digits are what counts, wherever they stand.
  EXPECT_EQ(redirectDigitsValue("1a2"), 12);
}

}  // namespace
