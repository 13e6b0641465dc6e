// The filter-bar setting that shows the lines behind one bar of the Summary
// panel, where the filter bar can express it: a status class by "Status
// Code" (or, for a timeout, "Reason") with the class itself carried along,
// so the lines shown are exactly those the bar counts; a chain without
// redirects and a loop by "Redirects". Response-time bins, chain lengths 1,
// 2 and 3+, "Failed to connect" and "Other" have none (the filter's "less or
// equal to" tests would take in other lines too, and a failure or an odd
// status has no text of its own to put in the box).
#pragma once

#include <optional>
#include <string>

#include "reports/scan_summary.h"

struct BarFilter {
  int choice = 0;     // the filter-by choice (filterChoiceCaption)
  std::string text;   // the filter text; "Filter" ticked, not inverted
  std::optional<StatusClass> statusClass = std::nullopt;  // FilterState::statusClass
};

std::optional<BarFilter> filterForStatusClass(StatusClass statusClass);
std::optional<BarFilter> filterForChainLength(int lengthClass);
