// The final result of an origin URL: what its redirect chain ended in. One
// answer for trelvo-cli's --fail-on and --expect, its summary line, the JSON
// Lines rows and the comparison of two scans. The classes are the Summary
// panel's status classes of the chain's last row, with a chain that visited a
// URL twice in a class of its own.
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid_line.h"
#include "base/result_rows.h"
#include "reports/csv_export.h"

class ExpectedUrls;

enum class FinalClass { Success, Redirect, ClientError, ServerError, Failed, TimedOut, Other, Loop };
constexpr int kFinalClassCount = 8;
using FinalClassSet = std::bitset<kFinalClassCount>;

// "2xx", "3xx", "4xx", "5xx", "failed", "timeout", "other", "loop": the names
// --fail-on takes and the JSON outputs write.
const char* finalClassName(FinalClass finalClass);
// The classes of a comma-separated list of names (letter case ignored, blanks
// around a name allowed); nothing, with a message in error, when a name is
// unknown or the list is empty.
std::optional<FinalClassSet> parseFinalClasses(std::string_view list, std::string& error);

// The class of one row by its own response: the Summary panel's status class.
FinalClass rowClassOf(const trow& row);

// The chain's final URL as its origin row holds it: its finalUrl, or its own
// URL when that is "Original" (or empty: no Location was ever followed).
std::string_view finalUrlOf(const trow& origin);

struct FinalResult {
  int lastRow = 0;   // the chain's last row; the origin row itself when it has no hop
  FinalClass finalClass = FinalClass::Other;
  int redirects = 0;  // hops recorded after the origin
  bool loop = false;
  std::string_view finalUrl;  // into the origin row
};

// The final result of the chain that originRow starts, from the rows as they
// stand (a chain cut off by an abort ends at its last recorded row).
FinalResult finalResultOf(const ResultRows& rows, int originRow);

// Whether row ends its chain while a scan is recording it, just after the
// row was recorded: it is the last row of its chain, and either it has no
// next URL or its chain has reached followLimit redirects (no further hop
// will be requested). A row that the scan recorded for a hop it did not
// request comes right after its predecessor, so that one is no longer last.
bool endsChainWhileRecording(const ResultRows& rows, int row, int followLimit);

// Origin URLs counted by final class, for the summary line.
struct FinalTally {
  std::array<int, kFinalClassCount> byClass{};
  int matching = 0;  // of them, those in the classes asked for
};

// The final results of the lines' origin rows, counted.
FinalTally tallyFinalResults(const std::vector<GridLine>& lines, const ResultRows& rows, FinalClassSet classes);
// The summary line's words on them: "12 URLs in --fail-on classes (4xx 9,
// failed 3)"; the classes asked for that no URL ended in are left out.
std::string failOnText(const FinalTally& tally, FinalClassSet classes);

// Origin URLs checked against their expected final URLs (--expect).
struct ExpectTally {
  int checked = 0;  // lines whose URL the map gives an expected URL
  int missed = 0;   // of them, those whose final URL is another
};
ExpectTally tallyExpectations(const std::vector<GridLine>& lines, const ResultRows& rows, const ExpectedUrls& map);
// The summary line's words on them: "3 of 1500 URLs not at their --expect URL".
std::string expectText(const ExpectTally& tally);
// The two columns the results CSV gets with a map: "Expected URL" and
// "Expected Reached" ("True" or "False"), both empty for a URL the map
// gives no expected URL.
std::vector<CsvColumn> expectationColumns(const ResultRows& rows, const ExpectedUrls& map);
