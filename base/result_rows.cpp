#include "base/result_rows.h"

const trow ResultRows::kClearedRow{};

ResultRows::ResultRows() = default;

void ResultRows::ClearRows() {
  m_slots.clear();
  m_rowCount = 0;
  m_chains.clear();
  m_nextInChain.clear();
}

trow& ResultRows::nextRow() {
  if (m_rowCount == m_length) m_length += kBlock;
  const auto slot = static_cast<size_t>(m_rowCount);
  if (slot == m_slots.size() * kSlotsPerPage) {
    m_slots.push_back(std::make_unique<trow[]>(kSlotsPerPage));
  } else {
    at(m_rowCount) = trow{};  // left by a fill that was not committed
  }
  return at(m_rowCount);
}

void ResultRows::reserve(int rowCount) {
  m_chains.reserve(static_cast<size_t>(rowCount));
  m_nextInChain.reserve(static_cast<size_t>(rowCount));
}

void ResultRows::commitRow() {
  const auto [found, added] = m_chains.try_emplace(at(m_rowCount).chainId, ChainEnds{m_rowCount, m_rowCount});
  if (!added) {
    m_nextInChain[static_cast<size_t>(found->second.last)] = m_rowCount;
    found->second.last = m_rowCount;
  }
  m_nextInChain.push_back(-1);
  ++m_rowCount;
}

int ResultRows::originRow(int chainId) const {
  const auto found = m_chains.find(chainId);
  return found == m_chains.end() ? -1 : found->second.first;
}

std::vector<int> ResultRows::chainRows(int chainId) const {
  std::vector<int> chain;
  const auto found = m_chains.find(chainId);
  if (found == m_chains.end()) return chain;
  for (int row = found->second.first; row >= 0; row = m_nextInChain[static_cast<size_t>(row)]) chain.push_back(row);
  return chain;
}
