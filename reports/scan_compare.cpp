#include "reports/scan_compare.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>

#include "base/errors.h"
#include "base/redirects_text.h"
#include "base/text_utils.h"
#include "reports/csv_export.h"
#include "reports/jsonl_writer.h"
#include "reports/report_file.h"

namespace {

constexpr const char* kNames[kChangeKindCount] = {"new",          "gone",          "status",          "final_url",
                                                  "chain_length", "loop_appeared", "loop_disappeared"};
constexpr const char* kCaptions[kChangeKindCount] = {
    "new", "gone", "status changed", "final URL changed", "chain length changed", "loop appeared", "loop disappeared"};

// Outcomes by the hash of their URL: (hash, position) pairs in order.
// Finding equal URLs by sorting their hashes reads memory front to back; a
// hash table probed a million times in random places waits on the memory
// for most of its time.
using UrlKeys = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

UrlKeys sortedKeys(const std::vector<OriginOutcome>& outcomes) {
  UrlKeys keys(outcomes.size());
  for (size_t k = 0; k < outcomes.size(); ++k) keys[k] = {outcomes[k].urlHash, std::uint32_t(k)};
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool sameUrl(const OriginOutcome& a, const OriginOutcome& b) {
  return a.url.size() == b.url.size() && compareTextIgnoreCase(a.url, b.url) == 0;
}

// Calls match(i, j) for the runs of keys with one hash in both lists, the
// positions of each run in ascending order.
template <typename Match>
void forEachHashRun(const UrlKeys& a, const UrlKeys& b, const Match& match) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].first < b[j].first) {
      ++i;
    } else if (b[j].first < a[i].first) {
      ++j;
    } else {
      const std::uint64_t hash = a[i].first;
      size_t iEnd = i, jEnd = j;
      while (iEnd < a.size() && a[iEnd].first == hash) ++iEnd;
      while (jEnd < b.size() && b[jEnd].first == hash) ++jEnd;
      match(i, iEnd, j, jEnd);
      i = iEnd;
      j = jEnd;
    }
  }
}

// The positions of keys[from, to) (one hash) in order of their URLs,
// ignoring case, equal URLs by position: sorting a run of equal hashes,
// rather than comparing each pair of it, keeps a URL listed 200,000 times
// (or a forged run of colliding hashes) from costing the square of that.
std::vector<std::uint32_t> byUrl(const UrlKeys& keys, size_t from, size_t to,
                                 const std::vector<OriginOutcome>& outcomes) {
  std::vector<std::uint32_t> run;
  run.reserve(to - from);
  for (size_t k = from; k < to; ++k) run.push_back(keys[k].second);
  std::sort(run.begin(), run.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int order = compareTextIgnoreCase(outcomes[a].url, outcomes[b].url);
    return order != 0 ? order < 0 : a < b;
  });
  return run;
}

// Drops the outcomes whose URL an earlier one has, ignoring case.
void dropDuplicates(std::vector<OriginOutcome>& outcomes) {
  const UrlKeys keys = sortedKeys(outcomes);
  std::vector<bool> dropped(outcomes.size());
  bool any = false;
  for (size_t i = 0; i < keys.size();) {
    size_t end = i + 1;
    while (end < keys.size() && keys[end].first == keys[i].first) ++end;
    if (end - i > 1) {
      const std::vector<std::uint32_t> run = byUrl(keys, i, end, outcomes);
      // Equal URLs are neighbours, the first of them by position foremost.
      for (size_t k = 1; k < run.size(); ++k)
        if (sameUrl(outcomes[run[k - 1]], outcomes[run[k]])) {
          dropped[run[k]] = true;
          any = true;
        }
    }
    i = end;
  }
  if (!any) return;
  size_t kept = 0;
  for (size_t k = 0; k < outcomes.size(); ++k)
    if (!dropped[k]) outcomes[kept++] = outcomes[k];
  outcomes.resize(kept);
}

// Whether two rows' statuses differ: the code, or the class where a
// failure and a response share one (a failed request is recorded as 404).
bool statusDiffers(int a, FinalClass aClass, int b, FinalClass bClass) { return a != b || aClass != bClass; }

// A status as the text outputs show it: the code, or "failed" / "timeout"
// for a request that got no status line.
std::string statusText(int status, FinalClass statusClass) {
  if (statusClass == FinalClass::Failed || statusClass == FinalClass::TimedOut) return finalClassName(statusClass);
  return std::to_string(status);
}

std::string changesText(const OriginChange& change, const char* const* words, const char* separator) {
  std::string text;
  for (int k = 0; k < kChangeKindCount; ++k) {
    if (!change.has(static_cast<ChangeKind>(k))) continue;
    if (!text.empty()) text += separator;
    text += words[k];
  }
  return text;
}

std::string_view urlOf(const OriginChange& change) { return change.after ? change.after->url : change.before->url; }

// Pieces of a list of changes, a line each after an optional first line.
NextPiece linePieces(const ScanComparison& comparison, std::string firstLine,
                     std::function<void(std::string&, const OriginChange&)> appendLine) {
  return [&comparison, firstLine = std::move(firstLine), appendLine = std::move(appendLine),
          next = size_t(0)](std::string& piece) mutable {
    piece.reserve(kFilePieceBytes + 4096);
    if (next == 0) piece += firstLine;
    while (next < comparison.changes.size() && piece.size() < kFilePieceBytes)
      appendLine(piece, comparison.changes[next++]);
    return next < comparison.changes.size();
  };
}

void appendSideJson(std::string& out, const OriginOutcome* side) {
  if (!side) {
    out += "null";
    return;
  }
  out += "{\"status_code\":";
  out += std::to_string(side->status);
  out += ",\"class\":";
  appendJsonString(out, finalClassName(side->statusClass));
  out += ",\"final_status_code\":";
  out += std::to_string(side->finalStatus);
  out += ",\"final_class\":";
  appendJsonString(out, finalClassName(side->finalStatusClass));
  out += ",\"result\":";
  appendJsonString(out, finalClassName(side->loop ? FinalClass::Loop : side->finalStatusClass));
  out += ",\"final_url\":";
  appendJsonString(out, side->finalUrl);
  out += ",\"redirects\":";
  out += std::to_string(side->redirects);
  out += ",\"loop\":";
  out += side->loop ? "true" : "false";
  out += '}';
}

std::string sideText(const OriginOutcome* side) {
  if (!side) return "-";
  std::string text = statusText(side->status, side->statusClass);
  if (side->redirects > 0) text += ">" + statusText(side->finalStatus, side->finalStatusClass);
  text += ' ';
  text += side->finalUrl;
  text += " (" + std::to_string(side->redirects) + (side->redirects == 1 ? " redirect" : " redirects");
  if (side->loop) text += ", loop";
  return text + ")";
}

}  // namespace

const char* changeKindName(ChangeKind kind) { return kNames[static_cast<int>(kind)]; }

std::string_view ReportOutcomes::keep(std::string_view text) {
  // Blocks of bulk memory, each filled to its end and never moved: texts
  // need no allocation of their own, and the blocks take huge pages.
  constexpr size_t kBlockBytes = size_t{16} << 20;
  if (m_blocks.empty() || m_blocks.back().size() - m_used < text.size()) {
    m_blocks.emplace_back(std::max(kBlockBytes, text.size()));
    m_used = 0;
  }
  char* at = m_blocks.back().data() + m_used;
  std::copy(text.begin(), text.end(), at);
  m_used += text.size();
  return {at, text.size()};
}

namespace {

// Folds rows, in file order, into the outcomes of their origins.
class OutcomeCollector {
 public:
  explicit OutcomeCollector(ReportOutcomes& outcomes) : m_outcomes(outcomes), m_origins(outcomes.origins) {}

  void add(const trow& row) {
    if (row.isRedirect) {
      const std::int64_t origin = originOf(row.chainId);
      if (origin < 0) return;
      OriginOutcome& outcome = m_origins[size_t(origin)];
      // An origin without redirects ends where it is, even where a
      // report gives other rows its chain id.
      if (outcome.redirects == 0) return;
      outcome.finalStatus = row.statusCode;
      outcome.finalStatusClass = rowClassOf(row);
      return;
    }
    OriginOutcome outcome;
    outcome.url = m_outcomes.keep(row.url);
    outcome.urlHash = hashTextIgnoreCase(row.url);
    const std::string_view finalUrl = finalUrlOf(row);
    outcome.finalUrl = finalUrl.data() == row.url.data() ? outcome.url : m_outcomes.keep(finalUrl);
    outcome.status = outcome.finalStatus = row.statusCode;
    outcome.statusClass = outcome.finalStatusClass = rowClassOf(row);
    outcome.redirects = leadingRedirectCount(row.redirects);
    outcome.loop = redirectsLoop(row.redirects);
    m_origins.push_back(outcome);
    if (originOf(row.chainId) >= 0) return;  // the first origin of an id keeps it
    if (inTable(row.chainId)) {
      if (m_chainTable.size() <= size_t(row.chainId)) m_chainTable.resize(size_t(row.chainId) * 2 + 1024, -1);
      m_chainTable[size_t(row.chainId)] = std::int32_t(m_origins.size() - 1);
    } else {
      m_chainMap.emplace(row.chainId, m_origins.size() - 1);
    }
  }

 private:
  // A chain's hops follow its origin: the chain id tells whose they are. A
  // scan numbers its chains from 1 on, so a table by id serves; ids far
  // beyond the rows read (a hand-made report) go to a map.
  bool inTable(std::int32_t id) const { return id >= 0 && size_t(id) < 4 * m_origins.size() + 4096; }
  std::int64_t originOf(std::int32_t id) const {
    if (inTable(id)) return size_t(id) < m_chainTable.size() ? m_chainTable[size_t(id)] : -1;
    const auto found = m_chainMap.find(id);
    return found == m_chainMap.end() ? -1 : std::int64_t(found->second);
  }

  ReportOutcomes& m_outcomes;
  std::vector<OriginOutcome>& m_origins;
  std::vector<std::int32_t> m_chainTable;
  std::unordered_map<std::int32_t, size_t> m_chainMap;
};

}  // namespace

ReportOutcomes readOutcomes(const QString& fileName) {
  ReportOutcomes outcomes;
  OutcomeCollector collector(outcomes);
  ReportReader reader(fileName, false);
  trow row;
  try {
    while (reader.next(row)) {
      if (reader.rowsRead() == 1000 && reader.position() > 0) {
        // The rows so far tell about how many origins the file holds.
        const double estimate = 1000.0 * double(reader.expectedSize()) / double(reader.position()) * 1.05;
        outcomes.origins.reserve(size_t(estimate));
      }
      collector.add(row);
    }
  } catch (const ReportReadError& error) {
    if (!error.rowsReplaced) throw;
    throw ReportReadError(fileName.toLocal8Bit().toStdString() + ", row " + std::to_string(reader.rowsRead() + 1) +
                              ": " + error.what(),
                          true);
  }
  // A URL's later duplicates go only now, once their hops were read too:
  // the first of them is the one kept.
  dropDuplicates(outcomes.origins);
  return outcomes;
}

ReportOutcomes outcomesOfRows(const ResultRows& rows) {
  ReportOutcomes outcomes;
  OutcomeCollector collector(outcomes);
  // A report holds the rows in this order: the outcomes are those of the
  // report the rows would be saved as.
  for (int row = 0; row < rows.RowCount(); ++row) collector.add(rows[row]);
  dropDuplicates(outcomes.origins);
  return outcomes;
}

ScanComparison compareOutcomes(ReportOutcomes before, ReportOutcomes after) {
  ScanComparison comparison;
  comparison.before = std::move(before);
  comparison.after = std::move(after);
  const std::vector<OriginOutcome>& earlier = comparison.before.origins;
  const std::vector<OriginOutcome>& later = comparison.after.origins;
  // match[k]: the earlier outcome of later outcome k; -1 for none.
  std::vector<std::int64_t> match(later.size(), -1);
  std::vector<bool> matched(earlier.size());
  const UrlKeys earlierKeys = sortedKeys(earlier), laterKeys = sortedKeys(later);
  // Each list holds a URL once: the URLs of a run (a hash shared by
  // different URLs) are paired by walking both in URL order.
  forEachHashRun(earlierKeys, laterKeys, [&](size_t i, size_t iEnd, size_t j, size_t jEnd) {
    if (iEnd - i == 1 && jEnd - j == 1) {
      const std::uint32_t was = earlierKeys[i].second, now = laterKeys[j].second;
      if (sameUrl(earlier[was], later[now])) {
        matched[was] = true;
        match[now] = was;
      }
      return;
    }
    const std::vector<std::uint32_t> was = byUrl(earlierKeys, i, iEnd, earlier), now = byUrl(laterKeys, j, jEnd, later);
    for (size_t a = 0, b = 0; a < was.size() && b < now.size();) {
      const int order = compareTextIgnoreCase(earlier[was[a]].url, later[now[b]].url);
      if (order < 0) {
        ++a;
      } else if (order > 0) {
        ++b;
      } else {
        matched[was[a]] = true;
        match[now[b]] = was[a];
        ++a;
        ++b;
      }
    }
  });
  const auto count = [&](OriginChange& change, ChangeKind kind) {
    change.kinds |= 1u << static_cast<int>(kind);
    ++comparison.counts[static_cast<int>(kind)];
  };
  for (size_t k = 0; k < later.size(); ++k) {
    const OriginOutcome& now = later[k];
    OriginChange change;
    change.after = &now;
    if (match[k] < 0) {
      count(change, ChangeKind::New);
    } else {
      const OriginOutcome& was = earlier[size_t(match[k])];
      change.before = &was;
      if (statusDiffers(was.status, was.statusClass, now.status, now.statusClass) ||
          statusDiffers(was.finalStatus, was.finalStatusClass, now.finalStatus, now.finalStatusClass))
        count(change, ChangeKind::Status);
      if (compareTextIgnoreCase(was.finalUrl, now.finalUrl) != 0) count(change, ChangeKind::FinalUrl);
      if (was.redirects != now.redirects) count(change, ChangeKind::ChainLength);
      if (!was.loop && now.loop) count(change, ChangeKind::LoopAppeared);
      if (was.loop && !now.loop) count(change, ChangeKind::LoopDisappeared);
    }
    if (change.kinds != 0)
      comparison.changes.push_back(change);
    else
      ++comparison.unchanged;
  }
  for (size_t k = 0; k < earlier.size(); ++k) {
    if (matched[k]) continue;
    OriginChange change;
    change.before = &earlier[k];
    count(change, ChangeKind::Gone);
    comparison.changes.push_back(change);
  }
  std::sort(comparison.changes.begin(), comparison.changes.end(), [](const OriginChange& a, const OriginChange& b) {
    return compareTextIgnoreCase(urlOf(a), urlOf(b)) < 0;
  });
  return comparison;
}

ScanComparison compareReports(const QString& before, const QString& after) {
  // The two reports are read at once, the earlier one in a thread of its
  // own: each reading is one core's work.
  ReportOutcomes earlier;
  std::exception_ptr failure;
  std::thread reading([&] {
    try {
      earlier = readOutcomes(before);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  ReportOutcomes later;
  try {
    later = readOutcomes(after);
  } catch (...) {
    reading.join();
    throw;
  }
  reading.join();
  if (failure) std::rethrow_exception(failure);
  return compareOutcomes(std::move(earlier), std::move(later));
}

const char* changeKindCaption(ChangeKind kind) { return kCaptions[static_cast<int>(kind)]; }

const char* comparisonFieldCaption(int field) {
  static constexpr const char* kFieldCaptions[kComparisonFieldCount] = {
      "URL",           "Changes",       "Old Status",    "New Status",    "Old Final Status", "New Final Status",
      "Old Final URL", "New Final URL", "Old Redirects", "New Redirects", "Old Loop",         "New Loop"};
  return kFieldCaptions[field];
}

std::array<std::string, kComparisonFieldCount> comparisonFields(const OriginChange& change) {
  const auto side = [&](const OriginOutcome* outcome, auto text) { return outcome ? text(*outcome) : std::string(); };
  const auto status = [](const OriginOutcome& o) { return statusText(o.status, o.statusClass); };
  const auto finalStatus = [](const OriginOutcome& o) { return statusText(o.finalStatus, o.finalStatusClass); };
  const auto finalUrl = [](const OriginOutcome& o) { return std::string(o.finalUrl); };
  const auto redirects = [](const OriginOutcome& o) { return std::to_string(o.redirects); };
  const auto loop = [](const OriginOutcome& o) { return std::string(o.loop ? "True" : "False"); };
  return {std::string(urlOf(change)),
          changesText(change, kCaptions, ", "),
          side(change.before, status),
          side(change.after, status),
          side(change.before, finalStatus),
          side(change.after, finalStatus),
          side(change.before, finalUrl),
          side(change.after, finalUrl),
          side(change.before, redirects),
          side(change.after, redirects),
          side(change.before, loop),
          side(change.after, loop)};
}

NextPiece comparisonCsvPieces(const ScanComparison& comparison, unsigned kinds) {
  std::string captions;
  for (int field = 0; field < kComparisonFieldCount; ++field) {
    if (!captions.empty()) captions += ',';
    appendCsvField(captions, comparisonFieldCaption(field), false);
  }
  captions += "\r\n";
  return linePieces(comparison, std::move(captions), [kinds](std::string& out, const OriginChange& change) {
    if ((change.kinds & kinds) == 0) return;
    const auto fields = comparisonFields(change);
    for (size_t k = 0; k < fields.size(); ++k) {
      if (k > 0) out += ',';
      // The URLs come from lists and servers; the rest is the program's.
      appendCsvField(out, fields[k], k == 0 || k == 6 || k == 7);
    }
    out += "\r\n";
  });
}

NextPiece comparisonJsonlPieces(const ScanComparison& comparison) {
  return linePieces(comparison, {}, [](std::string& out, const OriginChange& change) {
    out += "{\"v\":";
    out += std::to_string(kJsonlVersion);
    out += ",\"url\":";
    appendJsonString(out, urlOf(change));
    out += ",\"changes\":[";
    bool first = true;
    for (int k = 0; k < kChangeKindCount; ++k) {
      if (!change.has(static_cast<ChangeKind>(k))) continue;
      if (!first) out += ',';
      first = false;
      appendJsonString(out, kNames[k]);
    }
    out += "],\"old\":";
    appendSideJson(out, change.before);
    out += ",\"new\":";
    appendSideJson(out, change.after);
    out += "}\n";
  });
}

NextPiece comparisonTextPieces(const ScanComparison& comparison) {
  return linePieces(comparison, {}, [](std::string& out, const OriginChange& change) {
    out += urlOf(change);
    out += '\t';
    out += changesText(change, kNames, ",");
    out += '\t';
    out += sideText(change.before);
    out += '\t';
    out += sideText(change.after);
    out += '\n';
  });
}

std::string comparisonCountsText(const ScanComparison& comparison) {
  std::string text;
  for (int k = 0; k < kChangeKindCount; ++k) {
    if (k > 0) text += ", ";
    text += kCaptions[k];
    text += ' ' + std::to_string(comparison.counts[k]);
  }
  return text + "; " + std::to_string(comparison.unchanged) + " unchanged";
}
