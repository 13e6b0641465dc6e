// The filter-bar setting that shows the lines behind one bar of the Summary
// panel, where the filter bar can express exactly those lines: a status class
// by the first digit of "Status Code", a timed-out URL by its "Reason", a
// chain without redirects and a loop by "Redirects". Response-time bins and
// chain lengths 1, 2 and 3+ have none (the filter's "less or equal to" tests
// would take in other lines too). Two lines a server would have to go out of
// its way to send are shown too: a status code of four digits under its
// first digit's class, and a reason phrase that is the timeout's own text.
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
