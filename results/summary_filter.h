// The filter-bar setting that shows the lines behind one bar of the Summary
// panel, where the filter bar can express it: a status class by the first
// digit of "Status Code", a timed-out URL by its "Reason", a chain without
// redirects and a loop by "Redirects". Response-time bins, chain lengths 1,
// 2 and 3+ and "Failed to connect" have none (the filter's "less or equal
// to" tests would take in other lines too, and a failure has no text of its
// own). Not exact either way: the 4xx filter also shows the URLs that failed
// to connect, since they are recorded with status 404; and a status code of
// four digits, or a reason phrase that is the timeout's own text, counts
// where its text says, though a server would have to go out of its way.
#pragma once

#include <optional>
#include <string>

#include "reports/scan_summary.h"

struct BarFilter {
  int choice = 0;     // the filter-by choice (filterChoiceCaption)
  std::string text;   // the filter text; "Filter" ticked, not inverted
};

std::optional<BarFilter> filterForStatusClass(StatusClass statusClass);
std::optional<BarFilter> filterForChainLength(int lengthClass);
