// The filter bar's test of one results-grid line, window-free: the filter-by
// choices with their label captions, the tested column of each choice, and
// RowPassesFilter over a row. The filter bar (views/) holds the state; the
// results model applies it to every line in one pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cell_text.h"  // ExtraColumns: the choices past the grid's own
#include "base/redirects_text.h"  // redirectCountOf: the count the filter compares
#include "base/result_rows.h"
#include "reports/scan_summary.h"  // StatusClass: a Summary bar's lines

// The filter state of the moment: the tested grid column (-1 for none, i.e.
// "Don't Filter"), whether "Filter" or "Invert Filter" is ticked, and the
// filter text. statusClass is set by a click on a Summary status bar and
// stands for the text it put in the box ("2" and so on): a line then passes
// by the class the panel counts it under, not by its text, so "2" never
// takes in a status 2000 nor "4" a connection failure recorded as 404.
struct FilterState {
  int FilterColumn = -1;
  bool FilterOn = false;
  bool FilterInverted = false;
  std::string FilterText;
  std::optional<StatusClass> statusClass = std::nullopt;
};

// The caption of filter-by choice 0..12: "Don't Filter", then the results
// grid's captions without "Chain ID". The choices from 13 on are the extra
// columns the grid shows (offered while it shows them), in grid order: the
// TLS columns' captions, then the page columns'.
std::string filterChoiceCaption(int choice, ExtraColumns extras = {});
// The grid column a choice tests: -1 for choice 0 ("Don't Filter") and
// outside the choices, choice - 1 for 1..11, and 12 ("Header") for choice 12,
// since "Chain ID" is not offered; from 13 on, the column at that grid
// position (columnAtPosition).
int filterColumnOfChoice(int choice, ExtraColumns extras = {});
// The caption above the filter text box for a choice: "Contains:",
// "Begins with:", "Response less or equal to:", "Size less or equal to:",
// "Redirects less or equal to:" or "Days left less or equal to:".
std::string filterLabelCaption(int choice, ExtraColumns extras = {});

// Whether a results-grid line whose row is `row` is visible under `state`.
// Off, no column or an empty text: visible. Throws Error as redirectCountOf
// for the numeric Redirects test.
bool RowPassesFilter(const trow& row, const FilterState& state);
