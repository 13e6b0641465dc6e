// ScanSummary: the figures that answer a user's first questions about a scan,
// for a set of results-grid lines (one per origin URL): origin URLs by status
// class, response times, redirect chain lengths, the slowest hosts and the
// hosts with most failures; and for rows recorded with them, certificates
// running out and what the final pages say. The Summary panel and the HTML report both show
// it; one pass over the lines' rows, cheap enough to recompute while a scan runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/grid_line.h"
#include "base/result_rows.h"
#include "reports/page_checks.h"

// What became of an origin URL's own request (a redirecting origin is 3xx).
enum class StatusClass { Success, Redirect, ClientError, ServerError, Failed, TimedOut, Other };
constexpr int kStatusClassCount = 7;
// "2xx", "3xx", "4xx", "5xx", "Failed to connect", "Timed out", "Other".
const char* statusClassCaption(StatusClass statusClass);
// Failed: no status line received (no connection, no name, refused, TLS
// failure, not requested); TimedOut: ended by the timeout; Other: a status
// line with a code outside 200..599.
StatusClass statusClassOf(const trow& row);

// Redirect chain length classes of an origin row: 0, 1, 2, 3 or more, loop.
constexpr int kChainLengthClassCount = 5;
const char* chainLengthCaption(int lengthClass);  // "0", "1", "2", "3+", "Loop"
int chainLengthClassOf(const trow& row);

// Response time histogram: bin k holds times below kTimeBinEdges[k] seconds
// (and at or above the edge before it); the last bin holds the rest.
inline constexpr std::array<double, 7> kTimeBinEdges = {0.1, 0.25, 0.5, 1, 2, 5, 10};
constexpr int kTimeBinCount = static_cast<int>(kTimeBinEdges.size()) + 1;
std::string timeBinCaption(int bin);  // "< 0.1 s", "0.1-0.25 s", ..., ">= 10 s"

struct HostFigure {
  std::string host;
  int urls = 0;               // origin URLs of this host among the lines
  int failures = 0;           // of them: failed, timed out, 4xx or 5xx
  int answered = 0;           // of them: those that got a status line
  double meanSeconds = 0;     // mean response time of its answered URLs
};

// A host whose certificate runs out soon, as its rows were recorded.
struct ExpiringCertificate {
  std::string host;
  std::int64_t notAfterUnix = 0;
  std::int64_t daysLeft = 0;  // at the row's time
};
// The Summary's window for certificates running out.
inline constexpr int kExpiringWithinDays = 30;

// The certificates with at most withinDays days left among the rows of the
// lines' chains (a redirect to another https host counts), one a host and
// end date, soonest first (then by host). With visibleOnly, of the visible
// lines only.
std::vector<ExpiringCertificate> expiringCertificates(const std::vector<GridLine>& lines, const ResultRows& rows,
                                                      int withinDays, bool visibleOnly = true);

struct ScanSummary {
  int urls = 0;  // lines counted
  std::array<int, kStatusClassCount> byClass{};
  std::array<int, kChainLengthClassCount> chainLengths{};
  // Response times of the URLs that got a status line.
  std::array<int, kTimeBinCount> timeBins{};
  int timedUrls = 0;
  double medianSeconds = 0;
  double p95Seconds = 0;
  static constexpr int kTopHosts = 10;
  std::vector<HostFigure> slowestHosts;   // by mean response time, slowest first
  std::vector<HostFigure> failingHosts;   // by failures (at least one), most first
  // Rows recorded with their TLS facts: "Certificates expiring within 30
  // days" is shown, with these (empty when none).
  bool tlsFacts = false;
  std::vector<ExpiringCertificate> expiringCertificates;
  // Rows recorded with page signals: "noindex: 12", "canonical elsewhere:
  // 40" (by the chain's final page) and "meta refresh: 7" (chains with such
  // a hop) are shown, with these counts of origin URLs.
  bool pageSignals = false;
  PageTally page;
};

// The summary of the lines' rows; with visibleOnly, of the visible lines only,
// so the filter bar narrows it.
ScanSummary summarize(const std::vector<GridLine>& lines, const ResultRows& rows, bool visibleOnly = true);
