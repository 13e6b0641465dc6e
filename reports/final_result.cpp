/*
 * Works out where redirect chains ended and turns that into counts, summary words and CSV columns.
 * finalResultOf joins what the origin row says of its chain with the class of the chain's last
 * row; tallyFinalResults applies it to each line, and failOnText words the counts. The --expect
 * tally and the CSV columns both compare finalUrlOf with the map's URL through reachesExpected, so
 * they agree on a row. Results are computed from the rows at each call and not stored.
 */
#include "reports/final_result.h"

#include <algorithm>

#include "base/redirects_text.h"
#include "base/text_utils.h"
#include "intake/expected_urls.h"
#include "reports/scan_summary.h"

namespace {

// Indexed by the value of FinalClass, so the order must match the enum. parseFinalClasses also
// uses a name's position as its bit in the set.
constexpr const char* kNames[kFinalClassCount] = {"2xx", "3xx", "4xx", "5xx", "failed", "timeout", "other", "loop"};

}  // namespace

const char* finalClassName(FinalClass finalClass) { return kNames[static_cast<int>(finalClass)]; }

std::optional<FinalClassSet> parseFinalClasses(std::string_view list, std::string& error) {
  FinalClassSet classes;
  size_t from = 0;
  for (;;) {
    // Turns "not found" into the list's length, so the last name is cut like the others and the
    // test against list.size() below ends the loop.
    const size_t comma = std::min(list.find(',', from), list.size());
    const std::string name = asciiLower(trimBlanks(list.substr(from, comma - from)));
    const auto known = std::find_if(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
    if (known == std::end(kNames)) {
      // A trailing comma ends up here as well: after "4xx," the next name is empty, and the whole
      // list is refused.
      error = name.empty() ? "an empty class name" : "unknown class '" + name + "'";
      error += " (the classes are 2xx, 3xx, 4xx, 5xx, failed, timeout, other and loop)";
      return std::nullopt;
    }
    classes.set(static_cast<size_t>(known - std::begin(kNames)));
    if (comma == list.size()) return classes;
    from = comma + 1;
  }
}

// Maps by name, so the two enums need not share an order. Loop never comes from here, since one
// row's response cannot show it; finalResultOf sets it.
FinalClass rowClassOf(const trow& row) {
  switch (statusClassOf(row)) {
    case StatusClass::Success: return FinalClass::Success;
    case StatusClass::Redirect: return FinalClass::Redirect;
    case StatusClass::ClientError: return FinalClass::ClientError;
    case StatusClass::ServerError: return FinalClass::ServerError;
    case StatusClass::Failed: return FinalClass::Failed;
    case StatusClass::TimedOut: return FinalClass::TimedOut;
    case StatusClass::Other: break;
  }
  return FinalClass::Other;
}

// The view points into the row's own strings, so it must not be used after the row changes or goes
// away.
std::string_view finalUrlOf(const trow& origin) {
  if (origin.finalUrl.empty() || origin.finalUrl == kOriginalUrl) return origin.url;
  return origin.finalUrl;
}

FinalResult finalResultOf(const ResultRows& rows, int originRow) {
  const trow& origin = rows[originRow];
  FinalResult result;
  result.lastRow = originRow;
  result.redirects = leadingRedirectCount(origin.redirects);
  result.loop = redirectsLoop(origin.redirects);
  result.finalUrl = finalUrlOf(origin);
  // A chain without hops ends at its origin, also where a report lets
  // several origin rows share one chain id.
  if (result.redirects > 0) {
    const int last = rows.lastRow(origin.chainId);
    // Rows are recorded in order, so a last row that is not after the origin cannot be its hop;
    // the origin then stays the end.
    if (last > originRow) result.lastRow = last;
  }
  // A loop outranks the status of the last row: a looping chain whose last row answered 302 counts
  // as Loop, not Redirect.
  result.finalClass = result.loop ? FinalClass::Loop : rowClassOf(rows[result.lastRow]);
  return result;
}

bool endsChainWhileRecording(const ResultRows& rows, int row, int followLimit) {
  const trow& recorded = rows[row];
  if (rows.lastRow(recorded.chainId) != row) return false;
  if (recorded.nextUrl.empty()) return true;
  // The origin is part of the chain's length but is no redirect: with a limit of 3, the chain ends
  // at its fourth row.
  return rows.chainLength(recorded.chainId) - 1 >= followLimit;
}

// Counts hidden lines too, as line.visible is not consulted. byClass covers all results, while
// matching counts only those in the classes given.
FinalTally tallyFinalResults(const std::vector<GridLine>& lines, const ResultRows& rows, FinalClassSet classes) {
  FinalTally tally;
  for (const GridLine& line : lines) {
    const FinalClass finalClass = finalResultOf(rows, line.row).finalClass;
    ++tally.byClass[static_cast<int>(finalClass)];
    if (classes.test(static_cast<size_t>(finalClass))) ++tally.matching;
  }
  return tally;
}

// Expects the same classes the tally was made with; otherwise the total and the counts in brackets
// would disagree. Counts follow the enum's order, and with none the brackets are left out.
std::string failOnText(const FinalTally& tally, FinalClassSet classes) {
  std::string text = std::to_string(tally.matching) + (tally.matching == 1 ? " URL" : " URLs") + " in --fail-on classes";
  std::string counts;
  for (int k = 0; k < kFinalClassCount; ++k) {
    if (!classes.test(static_cast<size_t>(k)) || tally.byClass[k] == 0) continue;
    if (!counts.empty()) counts += ", ";
    counts += std::string(kNames[k]) + " " + std::to_string(tally.byClass[k]);
  }
  if (!counts.empty()) text += " (" + counts + ")";
  return text;
}

ExpectTally tallyExpectations(const std::vector<GridLine>& lines, const ResultRows& rows, const ExpectedUrls& map) {
  ExpectTally tally;
  for (const GridLine& line : lines) {
    const trow& origin = rows[line.row];
    const std::string* expected = map.expectedFor(origin.url);
    // A URL without an expectation is neither checked nor missed, so the total in expectText can
    // be smaller than the number of lines.
    if (!expected) continue;
    ++tally.checked;
    if (!reachesExpected(finalUrlOf(origin), *expected)) ++tally.missed;
  }
  return tally;
}

std::string expectText(const ExpectTally& tally) {
  return std::to_string(tally.missed) + " of " + std::to_string(tally.checked) +
         (tally.checked == 1 ? " URL" : " URLs") + " not at their --expect URL";
}

// The cells hold references to rows and map and look them up when a line is written, so both must
// outlive the columns and any pieces made with them.
std::vector<CsvColumn> expectationColumns(const ResultRows& rows, const ExpectedUrls& map) {
  return {{"Expected URL",
           [&rows, &map](int row) {
             const std::string* expected = map.expectedFor(rows[row].url);
             return expected ? *expected : std::string();
           }},
          {"Expected Reached", [&rows, &map](int row) {
             const std::string* expected = map.expectedFor(rows[row].url);
             if (!expected) return std::string();
             return std::string(reachesExpected(finalUrlOf(rows[row]), *expected) ? "True" : "False");
           }}};
}
