/*
 * Both overloads empty their list and hand the shared walk over the lines a small function that
 * adds one URL. The filtering therefore exists once, and the two results differ only in how the
 * container treats order and duplicates.
 */
#include "intake/grid_urls.h"

namespace {

// Calls add(url) for each line that passes the two conditions.
template <typename Add>
void forEachGridUrl(std::span<const GridLine> lines, const ResultRows& rows, bool onlyVisible, bool onlySelected,
                    Add add) {
  for (const GridLine& line : lines) {
    if (onlyVisible && !line.visible) continue;
    if (onlySelected && !line.selected) continue;
    // A line may name a row that does not exist; it is skipped before the lookup. With 4 rows, -1
    // and 4 are passed over and 0 to 3 are used.
    if (line.row < 0 || line.row >= rows.RowCount()) continue;
    add(rows[line.row].url);
  }
}

}  // namespace

void CollectGridUrls(std::span<const GridLine> lines, const ResultRows& rows, bool onlyVisible, bool onlySelected,
                     UrlQueue& list) {
  list.clear();
  forEachGridUrl(lines, rows, onlyVisible, onlySelected, [&](const std::string& url) { list.add(url); });
}

void CollectGridUrls(std::span<const GridLine> lines, const ResultRows& rows, bool onlyVisible, bool onlySelected,
                     std::vector<std::string>& list) {
  list.clear();
  forEachGridUrl(lines, rows, onlyVisible, onlySelected, [&](const std::string& url) { list.push_back(url); });
}
