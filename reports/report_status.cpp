/*
 * Totals the redirects of a report's rows and puts that total and a fixed status text into
 * ScanData and the status panels.
 */
#include "reports/report_status.h"

#include <cstdint>
#include <string>

#include "base/errors.h"
#include "base/text_utils.h"

int reportRedirectCount(const ResultRows& rows) {
  std::int64_t sum = 0;
  for (int i = 0; i < rows.RowCount(); ++i) sum += redirectDigitsValue(rows[i].redirects);
  // A 32-bit counter: a forged report wraps around instead of overflowing.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum));
}

StatusPanels showReportCounts(ScanData& data, int lineCount) {
  // Totalled before either field is assigned: a throw changes neither.
  data.RedirectCount = reportRedirectCount(data.resultRows);
  data.StatusText = kShowingReport;
  return makeStatusPanels(lineCount, data.RedirectCount, lineCount, data.StatusText);
}
