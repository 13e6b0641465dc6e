/*
 * Turns the results-grid lines into the Summary's figures and captions. summarize goes once over
 * the lines and looks at the origin row of each: statusClassOf and chainLengthClassOf give the
 * indexes of the counters to raise, while a tally per host and a list of response times collect
 * what needs the whole set. After the loop the times are sorted for the percentiles and the
 * tallies become two ranked host lists. Certificates and page signals are added only if the rows
 * were recorded with them; expiringCertificates then walks whole redirect chains, not just
 * origins.
 */
#include "reports/scan_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "base/redirects_text.h"

namespace {

// The time at fraction q of sorted times (nearest rank).
double percentile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  // With 10 times, q 0.5 gives rank 5 (index 4) and q 0.95 gives 9.5, rounded up to rank 10, the
  // largest. The clamp keeps the rank within 1..size, so the index cannot run below zero or past
  // the end.
  const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

const char* statusClassCaption(StatusClass statusClass) {
  // Indexed by the enum's value, so the order here must follow StatusClass.
  static const char* const captions[kStatusClassCount] = {"2xx", "3xx", "4xx", "5xx",
                                                          "Failed to connect", "Timed out", "Other"};
  return captions[static_cast<int>(statusClass)];
}

StatusClass statusClassOf(const trow& row) {
  // An empty header means no status line came, so statusCode is not looked at and the reason alone
  // tells a timeout from other failures.
  if (row.header.empty()) return row.reason == kTimeoutReason ? StatusClass::TimedOut : StatusClass::Failed;
  switch (row.statusCode / 100) {
    case 2: return StatusClass::Success;
    case 3: return StatusClass::Redirect;
    case 4: return StatusClass::ClientError;
    case 5: return StatusClass::ServerError;
    default: return StatusClass::Other;
  }
}

const char* chainLengthCaption(int lengthClass) {
  static const char* const captions[kChainLengthClassCount] = {"0", "1", "2", "3+", "Loop"};
  return captions[std::clamp(lengthClass, 0, kChainLengthClassCount - 1)];
}

int chainLengthClassOf(const trow& row) {
  // Tested before the count, which would otherwise put a loop among the plain lengths; 4 is the
  // index of "Loop" in the captions.
  if (redirectsLoop(row.redirects)) return 4;
  return std::min(leadingRedirectCount(row.redirects), 3);
}

std::string timeBinCaption(int bin) {
  if (bin <= 0) return "< " + seconds(kTimeBinEdges.front()) + " s";
  if (bin >= kTimeBinCount - 1) return ">= " + seconds(kTimeBinEdges.back()) + " s";
  return seconds(kTimeBinEdges[bin - 1]) + "-" + seconds(kTimeBinEdges[bin]) + " s";
}

std::vector<ExpiringCertificate> expiringCertificates(const std::vector<GridLine>& lines, const ResultRows& rows,
                                                      int withinDays, bool visibleOnly) {
  std::vector<ExpiringCertificate> found;
  if (!rows.tlsFactsTaken()) return found;
  // A host's certificate comes up once for each of its rows: one entry per
  // host and end date, the fewest days left it was seen with.
  std::unordered_map<std::string, size_t> seen;
  for (const GridLine& line : lines) {
    if (visibleOnly && !line.visible) continue;
    for (int k = line.row; k >= 0; k = rows.nextInChain(k)) {
      const trow& row = rows[k];
      // Only an upper limit: a certificate already past its end has negative days left and is
      // listed too.
      if (!row.tls || row.tls->daysLeft > withinDays) continue;
      // The value is the index the new entry is about to get in found. These indexes hold only
      // while found keeps its order, so sorting waits until the loop is over.
      const auto [at, added] =
          seen.try_emplace(row.host + '\0' + std::to_string(row.tls->facts.notAfterUnix), found.size());
      if (added)
        found.push_back({row.host, row.tls->facts.notAfterUnix, row.tls->daysLeft});
      else
        found[at->second].daysLeft = std::min(found[at->second].daysLeft, row.tls->daysLeft);
    }
  }
  std::sort(found.begin(), found.end(), [](const ExpiringCertificate& a, const ExpiringCertificate& b) {
    return a.notAfterUnix != b.notAfterUnix ? a.notAfterUnix < b.notAfterUnix : a.host < b.host;
  });
  return found;
}

ScanSummary summarize(const std::vector<GridLine>& lines, const ResultRows& rows, bool visibleOnly) {
  ScanSummary summary;
  struct HostTally {
    int urls = 0, failures = 0, answered = 0;
    double seconds = 0;
  };
  // The keys view the host text inside rows, so rows must not change until the names are copied
  // into figures.
  std::unordered_map<std::string_view, HostTally> hosts;
  std::vector<double> times;
  for (const GridLine& line : lines) {
    if (visibleOnly && !line.visible) continue;
    const trow& row = rows[line.row];
    ++summary.urls;
    const StatusClass statusClass = statusClassOf(row);
    ++summary.byClass[static_cast<int>(statusClass)];
    ++summary.chainLengths[chainLengthClassOf(row)];
    HostTally& host = hosts[row.host];
    ++host.urls;
    // Other counts as answered and not as a failure; a 3xx origin is likewise no failure.
    const bool answered = statusClass != StatusClass::Failed && statusClass != StatusClass::TimedOut;
    if (!answered || statusClass == StatusClass::ClientError || statusClass == StatusClass::ServerError)
      ++host.failures;
    if (!answered) continue;
    ++host.answered;
    host.seconds += row.responseTime;
    times.push_back(row.responseTime);
    // Finds the first edge above the time, so a time equal to an edge goes into the higher bin:
    // 0.25 gives bin 2 (0.25-0.5 s), and 12 finds no edge and gives the last bin, 7.
    const auto edge = std::upper_bound(kTimeBinEdges.begin(), kTimeBinEdges.end(), row.responseTime);
    ++summary.timeBins[static_cast<size_t>(edge - kTimeBinEdges.begin())];
  }
  summary.timedUrls = static_cast<int>(times.size());
  std::sort(times.begin(), times.end());
  summary.medianSeconds = percentile(times, 0.5);
  summary.p95Seconds = percentile(times, 0.95);

  std::vector<HostFigure> figures;
  figures.reserve(hosts.size());
  for (const auto& [name, tally] : hosts)
    figures.push_back({std::string(name), tally.urls, tally.failures, tally.answered,
                       tally.answered ? tally.seconds / tally.answered : 0});
  // Ties go by host name, so the lists do not change order between updates.
  auto top = [&](auto better, auto keep) {
    std::vector<HostFigure> list;
    std::copy_if(figures.begin(), figures.end(), std::back_inserter(list), keep);
    const size_t count = std::min<size_t>(list.size(), ScanSummary::kTopHosts);
    std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count), list.end(),
                      [&](const HostFigure& a, const HostFigure& b) {
                        // When neither figure is better than the other they tie, and the host name
                        // decides.
                        return better(a, b) || (!better(b, a) && a.host < b.host);
                      });
    list.resize(count);
    return list;
  };
  // A host that never answered has a mean of 0, which is no measurement, so it is kept out even
  // when the list is short.
  summary.slowestHosts = top([](const HostFigure& a, const HostFigure& b) { return a.meanSeconds > b.meanSeconds; },
                             [](const HostFigure& f) { return f.answered > 0; });
  summary.failingHosts = top([](const HostFigure& a, const HostFigure& b) { return a.failures > b.failures; },
                             [](const HostFigure& f) { return f.failures > 0; });
  summary.tlsFacts = rows.tlsFactsTaken();
  if (summary.tlsFacts) summary.expiringCertificates = expiringCertificates(lines, rows, kExpiringWithinDays, visibleOnly);
  summary.pageSignals = rows.pageSignalsTaken();
  if (summary.pageSignals) summary.page = tallyPageSignals(lines, rows, visibleOnly);
  return summary;
}
