// The thirteen grid columns and the text of one cell, computed from a row on
// demand: the grids, the filter, copying and the CSV export all use CellText.
#pragma once

#include <array>
#include <string>

#include "base/result_rows.h"

constexpr int kColumnCount = 13;

// Results grid captions in column order; the chain pane titles column 6
// "Next URL".
extern const std::array<const char*, kColumnCount> kColumnCaptions;

enum class GridKind { Results, Chain };

// The caption of a column in that kind of grid.
std::string columnCaption(GridKind grid, int column);

// The text of a cell; columns outside 0 to 12 give the empty text.
std::string CellText(GridKind grid, const trow& row, int column);
