#include "reports/scan_compare.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>

#include "base/errors.h"
#include "base/text_utils.h"
#include "reports/csv_export.h"
#include "reports/jsonl_writer.h"
#include "reports/report_file.h"

namespace {

constexpr const char* kNames[kChangeKindCount] = {"new",          "gone",          "status",          "final_url",
                                                  "chain_length", "loop_appeared", "loop_disappeared"};
constexpr const char* kCaptions[kChangeKindCount] = {
    "new", "gone", "status changed", "final URL changed", "chain length changed", "loop appeared", "loop disappeared"};

// The positions of outcomes in a vector, found by URL ignoring case: open
// addressing, at most half full, each place the position + 1 (0 free) and
// the high half of the URL's hash, which spares most comparisons.
class UrlIndex {
 public:
  explicit UrlIndex(const std::vector<OriginOutcome>& outcomes) : m_outcomes(outcomes) {}

  // The position of the URL's outcome; -1 when there is none.
  std::int64_t find(std::string_view url) const { return find(url, hashTextIgnoreCase(url)); }

  // Files the outcome at position unless one equal ignoring case is there;
  // false then.
  bool insert(size_t position) {
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    const std::string& url = m_outcomes[position].url;
    const std::uint64_t hash = hashTextIgnoreCase(url);
    if (find(url, hash) >= 0) return false;
    place(position, hash);
    ++m_count;
    return true;
  }

  void reserve(size_t count) {
    while (count * 2 > m_slots.size()) grow();
  }

 private:
  std::int64_t find(std::string_view url, std::uint64_t hash) const {
    if (m_slots.empty()) return -1;
    const std::uint64_t tag = hash >> 32;
    const size_t mask = m_slots.size() - 1;
    for (size_t at = tag & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = m_slots[at];
      if (slot == 0) return -1;
      if ((slot >> 32) != tag) continue;
      const std::string& other = m_outcomes[(slot & 0xffffffffu) - 1].url;
      if (other.size() == url.size() && compareTextIgnoreCase(other, url) == 0) return std::int64_t(slot & 0xffffffffu) - 1;
    }
  }

  void place(size_t position, std::uint64_t hash) {
    const size_t mask = m_slots.size() - 1;
    size_t at = (hash >> 32) & mask;
    while (m_slots[at] != 0) at = (at + 1) & mask;
    m_slots[at] = (hash >> 32 << 32) | (position + 1);
  }

  void grow() {
    std::vector<std::uint64_t> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
    // The tag is the hash's high half, so moving needs no hashing again.
    for (std::uint64_t slot : old)
      if (slot != 0) place((slot & 0xffffffffu) - 1, slot);
  }

  const std::vector<OriginOutcome>& m_outcomes;
  std::vector<std::uint64_t> m_slots;
  size_t m_count = 0;
};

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

const std::string& urlOf(const OriginChange& change) { return change.after ? change.after->url : change.before->url; }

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
  text += " " + side->finalUrl;
  text += " (" + std::to_string(side->redirects) + (side->redirects == 1 ? " redirect" : " redirects");
  if (side->loop) text += ", loop";
  return text + ")";
}

}  // namespace

const char* changeKindName(ChangeKind kind) { return kNames[static_cast<int>(kind)]; }
const char* changeKindCaption(ChangeKind kind) { return kCaptions[static_cast<int>(kind)]; }

std::vector<OriginOutcome> readOutcomes(const QString& fileName) {
  std::vector<OriginOutcome> outcomes;
  UrlIndex index(outcomes);
  // A chain's hops follow its origin: the chain id tells whose they are.
  std::unordered_map<std::int32_t, size_t> chains;
  ReportReader reader(fileName, false);
  trow row;
  try {
    while (reader.next(row)) {
      if (row.isRedirect) {
        const auto chain = chains.find(row.chainId);
        if (chain == chains.end()) continue;
        OriginOutcome& outcome = outcomes[chain->second];
        // An origin without redirects ends where it is, even where a
        // report gives other rows its chain id.
        if (outcome.redirects == 0) continue;
        outcome.finalStatus = row.statusCode;
        outcome.finalStatusClass = rowClassOf(row);
        continue;
      }
      OriginOutcome outcome;
      outcome.url = row.url;
      outcome.finalUrl = std::string(finalUrlOf(row));
      outcome.status = outcome.finalStatus = row.statusCode;
      outcome.statusClass = outcome.finalStatusClass = rowClassOf(row);
      outcome.redirects = redirectCountOf(row.redirects);
      outcome.loop = hasLoopMark(row.redirects);
      outcomes.push_back(std::move(outcome));
      if (!index.insert(outcomes.size() - 1)) {
        outcomes.pop_back();
        continue;
      }
      chains.try_emplace(row.chainId, outcomes.size() - 1);
    }
  } catch (const ReportReadError& error) {
    if (!error.rowsReplaced) throw;
    throw ReportReadError(fileName.toLocal8Bit().toStdString() + ", row " + std::to_string(reader.rowsRead() + 1) +
                              ": " + error.what(),
                          true);
  }
  outcomes.shrink_to_fit();
  return outcomes;
}

ScanComparison compareOutcomes(std::vector<OriginOutcome> before, std::vector<OriginOutcome> after) {
  ScanComparison comparison;
  comparison.before = std::move(before);
  comparison.after = std::move(after);
  UrlIndex index(comparison.before);
  index.reserve(comparison.before.size());
  for (size_t k = 0; k < comparison.before.size(); ++k) index.insert(k);
  std::vector<bool> matched(comparison.before.size());
  const auto count = [&](OriginChange& change, ChangeKind kind) {
    change.kinds |= 1u << static_cast<int>(kind);
    ++comparison.counts[static_cast<int>(kind)];
  };
  for (const OriginOutcome& now : comparison.after) {
    OriginChange change;
    change.after = &now;
    const std::int64_t found = index.find(now.url);
    if (found < 0) {
      count(change, ChangeKind::New);
    } else {
      const OriginOutcome& was = comparison.before[size_t(found)];
      matched[size_t(found)] = true;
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
  for (size_t k = 0; k < comparison.before.size(); ++k) {
    if (matched[k]) continue;
    OriginChange change;
    change.before = &comparison.before[k];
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
  std::vector<OriginOutcome> earlier;
  std::exception_ptr failure;
  std::thread reading([&] {
    try {
      earlier = readOutcomes(before);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  std::vector<OriginOutcome> later;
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

NextPiece comparisonCsvPieces(const ScanComparison& comparison) {
  std::string captions;
  const char* const names[] = {"URL",           "Changes",       "Old Status",    "New Status",
                               "Old Final Status", "New Final Status", "Old Final URL", "New Final URL",
                               "Old Redirects", "New Redirects", "Old Loop",      "New Loop"};
  for (const char* name : names) {
    if (!captions.empty()) captions += ',';
    appendCsvField(captions, name, false);
  }
  captions += "\r\n";
  return linePieces(comparison, std::move(captions), [](std::string& out, const OriginChange& change) {
    const auto side = [&](const OriginOutcome* outcome, auto text) { return outcome ? text(*outcome) : std::string(); };
    const auto status = [](const OriginOutcome& o) { return statusText(o.status, o.statusClass); };
    const auto finalStatus = [](const OriginOutcome& o) { return statusText(o.finalStatus, o.finalStatusClass); };
    const auto finalUrl = [](const OriginOutcome& o) { return o.finalUrl; };
    const auto redirects = [](const OriginOutcome& o) { return std::to_string(o.redirects); };
    const auto loop = [](const OriginOutcome& o) { return std::string(o.loop ? "True" : "False"); };
    const std::string fields[] = {urlOf(change),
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
    for (size_t k = 0; k < std::size(fields); ++k) {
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
