// What Open Report shows once the rows are read: the redirect total over all
// rows and the status-bar texts. Window-free, so the window, trelvo-cli and
// the redirects export read a redirects text the same way.
#pragma once

#include <string_view>

#include "base/redirects_text.h"  // redirectDigitsValue: what the totals add up
#include "base/result_rows.h"
#include "base/scan_data.h"
#include "base/status_panels.h"

// The status text an opened report shows.
inline constexpr const char* kShowingReport = "Showing Report";

// The sum of redirectDigitsValue over rows 0 to RowCount()-1, origin rows and
// hops alike, in 32-bit arithmetic. Throws as redirectDigitsValue.
int reportRedirectCount(const ResultRows& rows);

// After a report was read into data.resultRows and lineCount origin lines
// were added: RedirectCount becomes the report's total and StatusText
// "Showing Report"; gives the panels "URLs: N  Redirects: R", "Finished: N"
// and "Status: Showing Report". TotalUrls stays. Throws as
// reportRedirectCount, with data unchanged.
StatusPanels showReportCounts(ScanData& data, int lineCount);
