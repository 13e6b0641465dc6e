/*
 * Holds the waiting entries either in insertion order or, in sorted mode, ordered without regard
 * to case and free of new duplicates. Adding in sorted mode only marks the order as stale;
 * reading, taking or shuffling calls sortPending() first. Redirects travel in the same strings,
 * with their chain id behind a \x01 mark that MakeRedirectEntry() writes and SplitQueueEntry()
 * reads.
 */
#include "core/url_queue.h"

#include <algorithm>
#include <charconv>

#include "core/text_utils.h"

void UrlQueue::setSorted(bool sorted) {
  if (sorted == m_sorted) return;
  m_sorted = sorted;
  m_foldedKeys.clear();
  if (!sorted) {
    // A sort still due is done now, so entries added later in unsorted mode stay where they are
    // put.
    sortPending();
    return;
  }
  // Keys are counted because entries queued before the switch may repeat: with two alike, the key
  // stays until both are taken.
  for (const auto& entry : m_entries) ++m_foldedKeys[FoldCase(entry)];
  m_pendingSort = true;
}

void UrlQueue::clear() {
  m_entries.clear();
  m_foldedKeys.clear();
  m_pendingSort = false;
}

void UrlQueue::add(std::string entry) {
  if (!m_sorted) {
    m_entries.push_back(std::move(entry));
    return;
  }
  // Sorting is deferred until the order is looked at: appending and sorting
  // once gives the same list as inserting one by one, since a new entry never
  // compares equal to another one (the stable sort keeps the order of those
  // that were already there when the mode was switched).
  if (!m_foldedKeys.try_emplace(FoldCase(entry), 1).second) return;
  m_entries.push_back(std::move(entry));
  m_pendingSort = true;
}

void UrlQueue::pushFront(std::string entry) {
  if (m_sorted) return add(std::move(entry));
  m_entries.push_front(std::move(entry));
}

void UrlQueue::pushBack(std::string entry) {
  if (m_sorted) return add(std::move(entry));
  m_entries.push_back(std::move(entry));
}

std::string UrlQueue::takeFront() {
  // Sorting comes first so that the front is the smallest entry. The queue must not be empty,
  // since front() is read unchecked.
  sortPending();
  std::string front = std::move(m_entries.front());
  m_entries.pop_front();
  if (m_sorted) forgetKey(front);
  return front;
}

void UrlQueue::forgetKey(const std::string& entry) {
  const auto found = m_foldedKeys.find(FoldCase(entry));
  if (found != m_foldedKeys.end() && --found->second == 0) m_foldedKeys.erase(found);
}

const std::deque<std::string>& UrlQueue::entries() const {
  sortPending();
  return m_entries;
}

void UrlQueue::shuffle(std::mt19937& random) {
  sortPending();
  // Fisher-Yates from the back: with 3 entries k is 2, then 1, and each slot swaps with one at or
  // before it.
  for (size_t k = m_entries.size(); k-- > 1;) {
    std::uniform_int_distribution<size_t> pick(0, k);
    std::swap(m_entries[k], m_entries[pick(random)]);
  }
}

void UrlQueue::sortPending() const {
  if (!m_pendingSort) return;
  m_pendingSort = false;
  std::stable_sort(m_entries.begin(), m_entries.end(),
                   [](const std::string& a, const std::string& b) { return CompareTextIgnoreCase(a, b) < 0; });
}

QueueEntry SplitQueueEntry(std::string_view entry) {
  QueueEntry result;
  const size_t mark = entry.rfind('\x01');
  if (mark == std::string_view::npos) {
    result.url = std::string(entry);
    return result;
  }
  result.url = std::string(entry.substr(0, mark));
  result.isRedirect = true;
  const std::string_view id = entry.substr(mark + 1);
  std::from_chars(id.data(), id.data() + id.size(), result.chainId);
  return result;
}

std::string MakeRedirectEntry(std::string_view url, int chainId) {
  std::string entry(url);
  entry += '\x01';
  entry += std::to_string(chainId);
  return entry;
}
