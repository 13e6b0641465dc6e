// UrlQueue: the URLs waiting to be checked. In sorted mode (while URLs are
// loaded, and after a scan completed) entries stand in case-insensitive order
// and an entry equal to an existing one ignoring case is dropped, the first
// form kept. In unsorted mode (during a scan) it is a plain double-ended list.
// A redirect hop is queued as an entry that carries its chain id beside the
// URL, so no URL text, whatever bytes it holds, can pass for a hop. In
// unsorted mode every entry carries its place in the queue's order, so an
// entry taken out and held aside (the per-host limits) can still be ordered
// against the entries that stay.
#pragma once

#include <cstddef>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

#include "base/bulk_memory.h"

// What a request has been through before, carried with it from the queue
// into its slot and back into the queue when it is to be sent again: one
// record, so every step that sends a request again reads and writes it here.
struct RetryState {
  bool cutOffBefore = false;  // an origin URL put back after "abort and continue" cut it off
  // The times it was sent again after a server asked to wait (Retry-After);
  // a request sent again keeps its chainId, origin or hop.
  int waits = 0;

  bool operator==(const RetryState&) const = default;
};

// One entry: an origin URL, or a redirect hop continuing a chain.
struct QueueEntry {
  std::string url;
  int chainId = 0;            // the chain a redirect hop continues
  bool isRedirect = false;    // a redirect hop (RedirectEntry)
  RetryState retry{};
  // Unsorted mode: the entry's place in the queue's order, given by the
  // queue (lower is nearer the front). Bookkeeping, not part of the entry's
  // value, so == leaves it out.
  std::int64_t place = 0;

  bool operator==(const QueueEntry& other) const {
    return url == other.url && chainId == other.chainId && isRedirect == other.isRedirect &&
           retry == other.retry;
  }
};

class UrlQueue {
 public:
  // Whether the queue is in sorted mode (it starts so).
  bool sorted() const { return m_sorted; }
  // Switching to sorted mode sorts the current entries; entries equal
  // ignoring case are kept then, but later additions are checked against them.
  // Switching to unsorted mode numbers the entries' places from the front.
  void setSorted(bool sorted);

  // Removes every entry; the mode stays.
  void clear();
  // Sorted mode: inserts the origin URL unless an equal URL (ignoring case)
  // is present. Unsorted mode: appends. Adding n URLs costs O(n log n) in all.
  void add(std::string url);
  // Unsorted mode: inserts at the front (a redirect hop), with a place below
  // every place given since the last numbering, also those of entries taken
  // out since. A sorted queue has no front to choose, so there the entry is
  // added by the sorted rule.
  void pushFront(QueueEntry entry);
  // Unsorted mode: appends (an origin URL put back), with a place above every
  // place given since the last numbering; sorted mode: added by the sorted rule.
  void pushBack(QueueEntry entry);
  // Removes and returns the first entry; the queue must not be empty.
  QueueEntry takeFront();

  // The number of entries, right after every add.
  size_t size() const { return m_entries.size(); }
  // Whether there is no entry.
  bool empty() const { return m_entries.empty(); }
  // The entries in queue order.
  const std::deque<QueueEntry>& entries() const;

  // Fisher–Yates: for k from size-1 down to 1 swap entries k and a uniform
  // r in [0, k]. Unsorted mode: the places are numbered anew.
  void shuffle(std::mt19937& random);

 private:
  // Files entry in sorted mode unless an equal URL is there.
  void insertSorted(QueueEntry entry);
  void sortPending() const;
  // Sorted mode: whether an entry equal to text ignoring case is present.
  bool containsIgnoringCase(std::string_view text, std::uint64_t hash);
  // Files entry `index` of m_entries under its hash.
  void indexEntry(size_t index, std::uint64_t hash);
  void rebuildIndex();
  // Unsorted mode: places 0 to size-1 from the front.
  void numberPlaces();

  bool m_sorted = true;
  // Unsorted mode: the lowest and highest place given so far.
  std::int64_t m_lowestPlace = 0;
  std::int64_t m_highestPlace = -1;
  mutable bool m_pendingSort = false;
  mutable std::deque<QueueEntry> m_entries;
  // Sorted mode only: an open-addressing table of entry positions + 1 (0 is
  // a free place), high 32 bits the entry's case-insensitive hash. Adding
  // appends, so positions stay true until a sort or a removal, which mark
  // the table stale; it is rebuilt at the next add. Bulk memory: a fresh
  // table comes zeroed, in huge pages once it is large, and its lookups
  // land anywhere in it.
  std::uint64_t* indexSlots() const { return reinterpret_cast<std::uint64_t*>(m_index.data()); }
  size_t indexSize() const { return m_index.size() / sizeof(std::uint64_t); }
  BulkMemory m_index;
  size_t m_indexed = 0;
  mutable bool m_indexStale = false;
};

