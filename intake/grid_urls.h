// The URLs behind a grid's lines: both grids (results and redirect chain)
// and the new-instance hand-off gather them the same way. A grid describes
// its lines in display order; each line names its row of ResultRows.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/grid_line.h"
#include "base/result_rows.h"
#include "base/url_queue.h"

// Empties list, then adds the url of the row behind each line, top to bottom,
// skipping hidden lines when onlyVisible and unselected ones when
// onlySelected. The queue's mode decides whether duplicates stay.
void CollectGridUrls(std::span<const GridLine> lines, const ResultRows& rows, bool onlyVisible, bool onlySelected,
                     UrlQueue& list);
// The same into a plain list that keeps order and duplicates.
void CollectGridUrls(std::span<const GridLine> lines, const ResultRows& rows, bool onlyVisible, bool onlySelected,
                     std::vector<std::string>& list);
