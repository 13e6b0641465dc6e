#include "base/url_queue.h"

#include <algorithm>

#include "base/text_utils.h"

void UrlQueue::setSorted(bool sorted) {
  if (sorted == m_sorted) return;
  m_sorted = sorted;
  m_index = {};
  m_indexed = 0;
  if (!sorted) {
    sortPending();
    numberPlaces();
    return;
  }
  m_indexStale = true;
  m_pendingSort = true;
}

void UrlQueue::clear() {
  {
    const HeapMergingFrees merging;
    m_entries.clear();
  }
  m_index = {};
  m_indexed = 0;
  m_indexStale = false;
  m_pendingSort = false;
  m_lowestPlace = 0;
  m_highestPlace = -1;
}

void UrlQueue::add(std::string url) {
  if (!m_sorted) {
    m_entries.push_back({std::move(url)});
    m_entries.back().place = ++m_highestPlace;
    return;
  }
  insertSorted({std::move(url)});
}

void UrlQueue::insertSorted(QueueEntry entry) {
  // Sorting is deferred until the order is looked at: appending and sorting
  // once gives the same list as inserting one by one, since a new entry never
  // compares equal to another one (the stable sort keeps the order of those
  // that were already there when the mode was switched).
  if (m_indexStale) rebuildIndex();
  const std::uint64_t hash = hashTextIgnoreCase(entry.url);
  if (containsIgnoringCase(entry.url, hash)) return;
  m_entries.push_back(std::move(entry));
  indexEntry(m_entries.size() - 1, hash);
  m_pendingSort = true;
}

void UrlQueue::pushFront(QueueEntry entry) {
  if (m_sorted) return insertSorted(std::move(entry));
  entry.place = --m_lowestPlace;
  m_entries.push_front(std::move(entry));
}

void UrlQueue::pushBack(QueueEntry entry) {
  if (m_sorted) return insertSorted(std::move(entry));
  entry.place = ++m_highestPlace;
  m_entries.push_back(std::move(entry));
}

QueueEntry UrlQueue::takeFront() {
  sortPending();
  QueueEntry front = std::move(m_entries.front());
  m_entries.pop_front();
  if (m_sorted) m_indexStale = true;
  return front;
}

const std::deque<QueueEntry>& UrlQueue::entries() const {
  sortPending();
  return m_entries;
}

void UrlQueue::shuffle(std::mt19937& random) {
  sortPending();
  for (size_t k = m_entries.size(); k-- > 1;) {
    std::uniform_int_distribution<size_t> pick(0, k);
    std::swap(m_entries[k], m_entries[pick(random)]);
  }
  if (m_sorted)
    m_indexStale = true;
  else
    numberPlaces();
}

void UrlQueue::numberPlaces() {
  std::int64_t place = 0;
  for (QueueEntry& entry : m_entries) entry.place = place++;
  m_lowestPlace = 0;
  m_highestPlace = place - 1;
}

void UrlQueue::sortPending() const {
  if (!m_pendingSort) return;
  m_pendingSort = false;
  // A vector sorts faster than the deque's segmented storage.
  std::vector<QueueEntry> items(std::make_move_iterator(m_entries.begin()), std::make_move_iterator(m_entries.end()));
  std::stable_sort(items.begin(), items.end(),
                   [](const QueueEntry& a, const QueueEntry& b) { return compareTextIgnoreCase(a.url, b.url) < 0; });
  std::move(items.begin(), items.end(), m_entries.begin());
  m_indexStale = true;
}

bool UrlQueue::containsIgnoringCase(std::string_view text, std::uint64_t hash) {
  if (indexSize() == 0) return false;
  const std::uint64_t* const slots = indexSlots();
  const std::uint64_t tag = hash >> 32;
  const size_t mask = indexSize() - 1;
  for (size_t place = tag & mask;; place = (place + 1) & mask) {
    const std::uint64_t slot = slots[place];
    if (slot == 0) return false;
    if ((slot >> 32) == tag) {
      const std::string& other = m_entries[(slot & 0xffffffffu) - 1].url;
      if (other.size() == text.size() && compareTextIgnoreCase(other, text) == 0) return true;
    }
  }
}

void UrlQueue::indexEntry(size_t index, std::uint64_t hash) {
  if ((m_indexed + 1) * 2 > indexSize()) {
    // Keep the table at most half full: double it and file everything again.
    BulkMemory old = std::move(m_index);
    const size_t oldSize = old.size() / sizeof(std::uint64_t);
    m_index = BulkMemory((oldSize == 0 ? 1024 : oldSize * 2) * sizeof(std::uint64_t));
    m_indexed = 0;
    const auto* oldSlots = reinterpret_cast<const std::uint64_t*>(old.data());
    for (size_t k = 0; k < oldSize; ++k)
      if (oldSlots[k] != 0) indexEntry((oldSlots[k] & 0xffffffffu) - 1, oldSlots[k]);
  }
  // Places come from the hash's high 32 bits, which the table keeps, so
  // growing needs no hashing again.
  std::uint64_t* const slots = indexSlots();
  const size_t mask = indexSize() - 1;
  size_t place = (hash >> 32) & mask;
  while (slots[place] != 0) place = (place + 1) & mask;
  slots[place] = (hash >> 32 << 32) | (index + 1);
  ++m_indexed;
}

void UrlQueue::rebuildIndex() {
  m_indexStale = false;
  m_index = {};
  m_indexed = 0;
  // Entries equal ignoring case that were kept by a mode switch are filed
  // once: later additions are checked against the first of them.
  for (size_t k = 0; k < m_entries.size(); ++k) {
    const std::uint64_t hash = hashTextIgnoreCase(m_entries[k].url);
    if (!containsIgnoringCase(m_entries[k].url, hash)) indexEntry(k, hash);
  }
}
