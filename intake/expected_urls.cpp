/*
 * Turns CSV text into a list of URL pairs with a case-folded index beside it. The text is walked
 * twice: first to gather sample lines and choose the delimiter, then to cut each line into a pair,
 * drop those without a URL, resolve the target and add the entry. Lookups go through the index
 * into the list, so both must grow together.
 */
#include "intake/expected_urls.h"

#include <algorithm>
#include <array>

#include "base/errors.h"
#include "base/line_files.h"
#include "base/safe_write.h"
#include "base/text_utils.h"
#include "intake/csv_cells.h"
#include "base/url_reference.h"

namespace {

// The delimiters of spreadsheet exports, in order of preference. The CSV
// routes also try "-", "+", "&" and others, which URLs hold often enough
// to win the count in a list of URL pairs.
constexpr std::array<char, 4> kDelimiters = {',', '\t', ';', '|'};
// Lines looked at to choose the delimiter.
constexpr size_t kSampleLines = 20;

// The URL and expected cells of a line, trimmed; the second empty when the
// line has none.
std::pair<std::string, std::string> pairOf(std::string_view line, char delimiter) {
  // Cells past the second only advance index, so a line with extra columns still gives its pair.
  std::pair<std::string, std::string> cells;
  int index = 0;
  forEachCsvCell(line, delimiter, [&](const std::string& cell) {
    if (index == 0) cells.first = trimControls(cell);
    if (index == 1) cells.second = trimControls(cell);
    ++index;
  });
  return cells;
}

char chooseDelimiter(const std::vector<std::string_view>& sample) {
  // The comma stands when no candidate makes a pair, and since only a higher count replaces the
  // choice, a tie goes to the earlier candidate.
  char chosen = kDelimiters.front();
  int best = 0;
  for (char delimiter : kDelimiters) {
    int pairs = 0;
    for (std::string_view line : sample) {
      const auto [url, expected] = pairOf(line, delimiter);
      if (passesUrlTest(url) && !expected.empty()) ++pairs;
    }
    if (pairs > best) {
      best = pairs;
      chosen = delimiter;
    }
  }
  return chosen;
}

}  // namespace

ExpectedUrls ExpectedUrls::read(const QString& fileName) { return fromText(readWholeFile(fileName)); }

ExpectedUrls ExpectedUrls::fromText(std::string_view text) {
  // Has to come before the sampling, or the mark would stick to the first line's URL.
  text = withoutByteOrderMark(text);
  std::vector<std::string_view> sample;
  size_t lineCount = 0;
  forEachLine(text, [&](std::string_view line) {
    if (++lineCount <= kSampleLines) sample.push_back(line);
  });
  if (lineCount == 0) throw Error("File is empty");
  const char delimiter = chooseDelimiter(sample);
  ExpectedUrls map;
  forEachLine(text, [&](std::string_view line) {
    auto [url, expected] = pairOf(line, delimiter);
    if (!passesUrlTest(url)) return;
    if (!expected.empty()) expected = resolveLocation(url, expected);
    map.add(std::move(url), std::move(expected));
  });
  return map;
}

void ExpectedUrls::add(std::string url, std::string expected) {
  // The index stores the position that the push_back below is about to fill, so nothing may be
  // added to the list in between. A repeated URL leaves here before it is counted, even when the
  // first one had no expected URL and this one has.
  if (!m_index.try_emplace(foldCase(url), m_entries.size()).second) return;
  if (!expected.empty()) ++m_expectations;
  m_entries.push_back({std::move(url), std::move(expected)});
}

// The pointer leads into the map's own entry and must not outlive the map.
const std::string* ExpectedUrls::expectedFor(std::string_view url) const {
  const auto found = m_index.find(foldCase(trimControlsView(url)));
  if (found == m_index.end()) return nullptr;
  const std::string& expected = m_entries[found->second].expected;
  return expected.empty() ? nullptr : &expected;
}

bool reachesExpected(std::string_view finalUrl, std::string_view expected) {
  return compareTextIgnoreCase(trimControlsView(finalUrl), trimControlsView(expected)) == 0;
}

void queueExpectedUrls(const ExpectedUrls& map, UrlQueue& queue, const UrlFilter& keep) {
  queue.clear();
  queue.setSorted(true);
  // An empty keep is tested first because calling an empty std::function throws.
  for (const ExpectedUrls::Entry& entry : map.entries())
    if (!keep || keep(entry.url)) queue.add(entry.url);
}
