// Comparing two scans: what changed per origin URL between an earlier report
// and a later one (trelvo-cli --compare), such as last week's scan of a site
// and today's. URLs are matched as the queue matches duplicates, ignoring
// case. Each report is read row by row into one small record an origin, so
// two reports of millions of rows compare in seconds and in a fraction of
// what opening them would take.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bulk_memory.h"
#include "base/result_rows.h"
#include "base/safe_write.h"
#include "reports/final_result.h"

enum class ChangeKind { New, Gone, Status, FinalUrl, ChainLength, LoopAppeared, LoopDisappeared };
constexpr int kChangeKindCount = 7;
// "new", "gone", "status", "final_url", "chain_length", "loop_appeared",
// "loop_disappeared": the JSON outputs' names.
const char* changeKindName(ChangeKind kind);

// What a report says about one origin URL.
struct OriginOutcome {
  std::string_view url;       // into the texts of its ReportOutcomes
  std::string_view finalUrl;  // the origin's own URL when it was not redirected
  std::uint64_t urlHash = 0;  // hashTextIgnoreCase(url)
  int status = 0;             // the origin's own response
  FinalClass statusClass = FinalClass::Other;
  int finalStatus = 0;        // the chain's last row's
  FinalClass finalStatusClass = FinalClass::Other;
  int redirects = 0;
  bool loop = false;
};

// A report's origin URLs in file order, with the texts they point into: a
// million of them take about a hundred megabytes.
class ReportOutcomes {
 public:
  std::vector<OriginOutcome> origins;

  // A copy of text that lives as long as this object (moves included).
  std::string_view keep(std::string_view text);

 private:
  std::vector<BulkMemory> m_blocks;
  size_t m_used = 0;  // in the last block
};

// A report's origin URLs; of URLs equal ignoring case only the first is
// kept. Throws ReportReadError as ReportReader does, the file named.
ReportOutcomes readOutcomes(const QString& fileName);
// The same of rows held in memory (the window's results): what
// readOutcomes would give of the report they are saved as.
ReportOutcomes outcomesOfRows(const ResultRows& rows);

struct OriginChange {
  const OriginOutcome* before = nullptr;  // nullptr: new
  const OriginOutcome* after = nullptr;   // nullptr: gone
  unsigned kinds = 0;                     // bit k: ChangeKind k
  bool has(ChangeKind kind) const { return kinds & (1u << static_cast<int>(kind)); }
};

struct ScanComparison {
  ReportOutcomes before, after;
  // The URLs with a change, by URL ignoring case; they point into before
  // and after.
  std::vector<OriginChange> changes;
  std::array<int, kChangeKindCount> counts{};  // URLs with each kind
  int unchanged = 0;                           // URLs in both, nothing changed
};

// The changes from before to after. Status: the origin's own status code or
// class, or its chain's last one, differs; final URL: the final URLs differ
// ignoring case; chain length: the redirect counts differ; a loop appeared
// or disappeared. One URL may have several.
ScanComparison compareOutcomes(ReportOutcomes before, ReportOutcomes after);
// Reads both reports, side by side in two threads, and compares them.
ScanComparison compareReports(const QString& before, const QString& after);

// The changes as CSV under a line of captions ("URL", "Changes", "Old
// Status", "New Status", "Old Final Status", "New Final Status", "Old Final
// URL", "New Final URL", "Old Redirects", "New Redirects", "Old Loop", "New
// Loop"), texts guarded against formulas as in the CSV exports; as JSON
// Lines (an object a URL, the guide lists its fields); and as plain lines of
// URL, changes, before and after, separated by tabs. comparison must outlive
// the pieces.
// The CSV takes only the changes with one of kinds (bit k: ChangeKind k).
NextPiece comparisonCsvPieces(const ScanComparison& comparison, unsigned kinds = ~0u);
NextPiece comparisonJsonlPieces(const ScanComparison& comparison);
NextPiece comparisonTextPieces(const ScanComparison& comparison);
// A kind in words: "new", "status changed", "loop appeared".
const char* changeKindCaption(ChangeKind kind);
// The CSV's columns: their captions, and one change's fields as the CSV
// holds them (before it guards them against formulas), for a table that
// shows what the CSV would.
constexpr int kComparisonFieldCount = 12;
const char* comparisonFieldCaption(int field);
std::array<std::string, kComparisonFieldCount> comparisonFields(const OriginChange& change);
// The counts a kind, "new 3, gone 1, ..., loop disappeared 0; 995 unchanged".
std::string comparisonCountsText(const ScanComparison& comparison);
