// The results grid's sort: the order of its lines by one column, with the
// grid's comparisons (text folded a-z to A-Z only, so the order does not
// depend on the user's locale; numbers by value, some larger first).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/cell_text.h"
#include "base/grid_line.h"
#include "base/result_rows.h"

// Three-way comparison of two texts byte by byte after mapping a-z onto A-Z
// (no other folding); a text that is a prefix of the other comes first.
int compareGridText(std::string_view a, std::string_view b);

// The stable order of `lines` sorted by `column` of a `kind` grid: entry k is
// the index in `lines` of the line that moves to position k. Descending
// reverses the comparison; lines whose keys compare equal keep their order in
// both directions, and columns without a comparison ("Chain ID", "Next URL",
// indexes outside the grid) give the current order. Every "Redirects" key is
// read first, so a text that is not a number throws Error before anything
// is ordered.
std::vector<int> sortedLineOrder(const std::vector<GridLine>& lines, const ResultRows& rows, GridKind kind,
                                 int column, bool ascending);

// The indexes of `lines` ordered by their rows (a counting sort). A pass that
// reads every line's row goes in this order: after a sort the lines name
// rows all over memory, and reading the rows in their own order saves a
// cache miss or two per line.
std::vector<std::uint32_t> linesInRowOrder(const std::vector<GridLine>& lines);
