// UrlQueue: the URLs waiting to be checked. In sorted mode (while URLs are
// loaded, and after a scan completed) entries stand in case-insensitive order
// and an entry equal to an existing one ignoring case is dropped, the first
// form kept. In unsorted mode (during a scan) it is a plain double-ended list.
// A redirect hop is queued as a RedirectEntry: URL, byte 1, decimal chain id.
#pragma once

#include <cstddef>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

class UrlQueue {
 public:
  // Whether the queue is in sorted mode (it starts so).
  bool sorted() const { return m_sorted; }
  // Switching to sorted mode sorts the current entries; entries equal
  // ignoring case are kept then, but later additions are checked against them.
  void setSorted(bool sorted);

  // Removes every entry; the mode stays.
  void clear();
  // Sorted mode: inserts unless an equal entry (ignoring case) is present.
  // Unsorted mode: appends. Adding n entries costs O(n log n) in all.
  void add(std::string entry);
  // Unsorted mode: inserts at the front (a redirect hop). A sorted queue has
  // no front to choose, so there the entry is added by the sorted rule.
  void pushFront(std::string entry);
  // Unsorted mode: appends (a re-queued URL); sorted mode: as add().
  void pushBack(std::string entry);
  // Removes and returns the first entry; the queue must not be empty.
  std::string takeFront();

  // The number of entries, right after every add.
  size_t size() const { return m_entries.size(); }
  // Whether there is no entry.
  bool empty() const { return m_entries.empty(); }
  // The entries in queue order.
  const std::deque<std::string>& entries() const;

  // Fisher–Yates: for k from size-1 down to 1 swap entries k and a uniform
  // r in [0, k].
  void shuffle(std::mt19937& random);

 private:
  void sortPending() const;
  // Sorted mode: whether an entry equal to text ignoring case is present.
  bool containsIgnoringCase(std::string_view text, std::uint64_t hash);
  // Files entry `index` of m_entries under its hash.
  void indexEntry(size_t index, std::uint64_t hash);
  void rebuildIndex();

  bool m_sorted = true;
  mutable bool m_pendingSort = false;
  mutable std::deque<std::string> m_entries;
  // Sorted mode only: an open-addressing table of entry positions + 1 (0 is
  // a free place), high 32 bits the entry's case-insensitive hash. Adding
  // appends, so positions stay true until a sort or a removal, which mark
  // the table stale; it is rebuilt at the next add.
  std::vector<std::uint64_t> m_index;
  size_t m_indexed = 0;
  mutable bool m_indexStale = false;
};

// One queue entry taken apart.
struct QueueEntry {
  std::string url;
  int chainId = 0;          // only for a redirect hop
  bool isRedirect = false;  // the entry held the byte 1
};

// Splits at the last byte 1: the URL before it, the decimal chain id after it.
QueueEntry SplitQueueEntry(std::string_view entry);
// The RedirectEntry of a hop: url, byte 1, chainId in decimal.
std::string MakeRedirectEntry(std::string_view url, int chainId);
