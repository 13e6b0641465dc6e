#include "results/line_sort.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "results/row_filter.h"
#include "results/text_cell.h"

namespace {

constexpr std::array<unsigned char, 256> kFoldAZ = [] {
  std::array<unsigned char, 256> table{};
  for (int k = 0; k < 256; ++k) table[k] = static_cast<unsigned char>(k >= 'a' && k <= 'z' ? k - 32 : k);
  return table;
}();

// A text column's key: the first kPrefix folded bytes (zero-padded, and zero
// is the smallest byte, so padding keeps "shorter first") decide almost every
// comparison inside the key itself; the row's text is read only past them.
// Sorting these 64-byte keys reads memory in order instead of chasing two
// pointers per comparison. URLs of one site share their first 25 bytes or
// so; with 24 bytes here a million-URL sort took several times as long.
constexpr std::size_t kPrefix = 56;
struct TextKey {
  unsigned char prefix[kPrefix];
  std::uint32_t length;  // the text's length, at most kPrefix + 1
  std::uint32_t line;
};

template <typename Number>
struct NumberKey {
  Number value;
  std::uint32_t line;
};

// The text a column sorts by; null for the number columns and for those
// without an order ("Chain ID", the chain pane's "Next URL").
const std::string* sortText(const trow& row, GridKind kind, int column) {
  if (column == Column::Redirects || (column == Column::FinalUrl && kind == GridKind::Chain)) return nullptr;
  return textCell(row, kind, column);
}

template <typename Key>
std::vector<int> orderOf(const std::vector<Key>& keys) {
  std::vector<int> order;
  order.reserve(keys.size());
  for (const Key& key : keys) order.push_back(static_cast<int>(key.line));
  return order;
}

std::vector<int> sortByText(const std::vector<GridLine>& lines, const ResultRows& rows, GridKind kind, int column,
                            bool ascending) {
  const auto textOf = [&](std::uint32_t line) -> std::string_view {
    return *sortText(rows[lines[line].row], kind, column);
  };
  std::vector<TextKey> keys(lines.size());
  for (const std::uint32_t i : linesInRowOrder(lines)) {
    const std::string_view text = textOf(i);
    TextKey& key = keys[i];
    const std::size_t n = std::min(text.size(), kPrefix);
    for (std::size_t k = 0; k < n; ++k) key.prefix[k] = kFoldAZ[static_cast<unsigned char>(text[k])];
    std::memset(key.prefix + n, 0, kPrefix - n);
    key.length = static_cast<std::uint32_t>(std::min(text.size(), kPrefix + 1));
    key.line = i;
  }
  const auto compare = [&](const TextKey& a, const TextKey& b) {
    if (const int c = std::memcmp(a.prefix, b.prefix, kPrefix)) return c;
    if (a.length <= kPrefix && b.length <= kPrefix) return static_cast<int>(a.length) - static_cast<int>(b.length);
    const std::string_view ta = textOf(a.line), tb = textOf(b.line);
    return compareGridText(ta.substr(std::min(ta.size(), kPrefix)), tb.substr(std::min(tb.size(), kPrefix)));
  };
  std::stable_sort(keys.begin(), keys.end(), [&](const TextKey& a, const TextKey& b) {
    const int c = compare(a, b);
    return ascending ? c < 0 : c > 0;
  });
  return orderOf(keys);
}

template <typename Number, typename Value>
std::vector<int> sortByNumber(const std::vector<GridLine>& lines, const ResultRows& rows, Value value,
                              bool smallerFirst) {
  std::vector<NumberKey<Number>> keys(lines.size());
  for (const std::uint32_t i : linesInRowOrder(lines)) keys[i] = {static_cast<Number>(value(rows[lines[i].row])), i};
  std::stable_sort(keys.begin(), keys.end(), [smallerFirst](const auto& a, const auto& b) {
    return smallerFirst ? a.value < b.value : a.value > b.value;
  });
  return orderOf(keys);
}

}  // namespace

int compareGridText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const int ca = kFoldAZ[static_cast<unsigned char>(a[k])];
    const int cb = kFoldAZ[static_cast<unsigned char>(b[k])];
    if (ca != cb) return ca - cb;
  }
  return (a.size() > b.size()) - (a.size() < b.size());
}

std::vector<int> sortedLineOrder(const std::vector<GridLine>& lines, const ResultRows& rows, GridKind kind,
                                 int column, bool ascending) {
  // "Response" puts smaller times first in the ascending direction; the
  // other numeric columns put larger values first.
  switch (column) {
    case Column::Response:
      return sortByNumber<double>(lines, rows, [](const trow& r) { return r.responseTime; }, ascending);
    case Column::StatusCode:
      return sortByNumber<std::int64_t>(lines, rows, [](const trow& r) { return r.statusCode; }, !ascending);
    case Column::Size:
      return sortByNumber<std::int64_t>(lines, rows, [](const trow& r) { return r.size; }, !ascending);
    case Column::Redirects:
      return sortByNumber<std::int64_t>(lines, rows, [](const trow& r) { return redirectCountOf(r.redirects); },
                                        !ascending);
    // The certificate's end and days left put the soonest first in the
    // ascending direction, and rows without facts last.
    case TlsColumn::Expires:
      return sortByNumber<std::int64_t>(
          lines, rows, [](const trow& r) { return r.tls ? r.tls->facts.notAfterUnix : INT64_MAX; }, ascending);
    case TlsColumn::DaysLeft:
      return sortByNumber<std::int64_t>(
          lines, rows, [](const trow& r) { return r.tls ? r.tls->daysLeft : INT64_MAX; }, ascending);
    default:
      static const trow kAnyRow;
      if (sortText(kAnyRow, kind, column)) return sortByText(lines, rows, kind, column, ascending);
      std::vector<int> order(lines.size());
      std::iota(order.begin(), order.end(), 0);
      return order;
  }
}

std::vector<std::uint32_t> linesInRowOrder(const std::vector<GridLine>& lines) {
  int maxRow = 0;
  for (const GridLine& line : lines) maxRow = std::max(maxRow, line.row);
  std::vector<std::uint32_t> order(lines.size());
  if (static_cast<size_t>(maxRow) > 4 * lines.size() + 1024) {
    // A few lines of far-apart rows (a chain): a counting array would cost more.
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return lines[a].row < lines[b].row; });
    return order;
  }
  std::vector<std::uint32_t> start(static_cast<size_t>(maxRow) + 2, 0);
  for (const GridLine& line : lines) ++start[static_cast<size_t>(std::max(line.row, 0)) + 1];
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  for (std::uint32_t i = 0; i < lines.size(); ++i) order[start[static_cast<size_t>(std::max(lines[i].row, 0))]++] = i;
  return order;
}
