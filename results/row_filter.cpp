/*
 * Decides whether one results row passes the filter bar's state, and maps the bar's choices to
 * grid columns and captions. A choice is turned into a column first, and both captions are derived
 * from that column. RowPassesFilter handles the cases that need no column test, then compares a
 * number or searches the cell's text, and applies the inversion last.
 */
#include "results/row_filter.h"

#include "base/cell_text.h"
#include "base/errors.h"
#include "base/text_utils.h"
#include "results/text_cell.h"
#include "settings/settings.h"

std::string filterChoiceCaption(int choice, ExtraColumns extras) {
  if (choice == 0) return "Don't Filter";
  return gridCaption(GridKind::Results, filterColumnOfChoice(choice, extras));
}

int filterColumnOfChoice(int choice, ExtraColumns extras) {
  // The extra columns' choices follow "Header" and take their grid
  // positions' numbers: "Chain ID" left out and "Don't Filter" put first
  // even out.
  if (choice >= kColumnCount) return columnAtPosition(extras, choice);
  return filterColumnFor(choice);
}

std::string filterLabelCaption(int choice, ExtraColumns extras) {
  // Compares captions and not numbers, because a choice past 12 names different columns depending
  // on which extras are shown.
  const std::string caption = filterChoiceCaption(choice, extras);
  if (caption == "Status Code") return "Begins with:";
  if (caption == "Response") return "Response less or equal to:";
  if (caption == "Size") return "Size less or equal to:";
  if (caption == "Redirects") return "Redirects less or equal to:";
  if (caption == "Days left") return "Days left less or equal to:";
  return "Contains:";
}

bool RowPassesFilter(const trow& row, const FilterState& state) {
  const std::string& text = state.FilterText;
  if (!state.FilterOn || state.FilterColumn < 0 || text.empty()) return true;

  bool match;
  // The class replaces the column test altogether, but an empty text has already let the row
  // through above.
  if (state.statusClass) return (statusClassOf(row) == *state.statusClass) != state.FilterInverted;
  switch (state.FilterColumn) {
    // Rows without TLS facts have no days to compare.
    case TlsColumn::DaysLeft: match = row.tls && static_cast<double>(row.tls->daysLeft) <= NumberFrom(text); break;
    case Column::Response: match = NumberFrom(text) >= row.responseTime; break;
    case Column::StatusCode: match = CellText(GridKind::Results, row, Column::StatusCode).starts_with(text); break;
    case Column::Size: match = static_cast<double>(row.size) <= NumberFrom(text); break;
    case Column::Redirects:
      // Digits compare the count; any other text ("loop") searches the cell.
      if (DigitsOnly(text) == text) {
        match = redirectCountOf(row.redirects) <= NumberFrom(text);
        break;
      }
      [[fallthrough]];
    default:
      if (const std::string* cell = textCell(row, GridKind::Results, state.FilterColumn))
        match = FindText(text, *cell, 1, true) > 0;
      else
        match = FindText(text, CellText(GridKind::Results, row, state.FilterColumn), 1, true) > 0;
  }
  // A row without TLS facts fails the Days left test, so it passes when the filter is inverted.
  return match != state.FilterInverted;
}
