#include "base/result_rows.h"

const trow ResultRows::kClearedRow{};

ResultRows::ResultRows() = default;

void ResultRows::ClearRows() {
  m_rows.clear();
  m_rowCount = 0;
  m_chains.clear();
}

trow& ResultRows::nextRow() {
  if (m_rowCount == m_length) m_length += kBlock;
  if (static_cast<size_t>(m_rowCount) == m_rows.size()) {
    m_rows.emplace_back();
  } else {
    m_rows[static_cast<size_t>(m_rowCount)] = trow{};  // left by a fill that was not committed
  }
  return m_rows[static_cast<size_t>(m_rowCount)];
}

void ResultRows::commitRow() {
  m_chains[m_rows[static_cast<size_t>(m_rowCount)].chainId].push_back(m_rowCount);
  ++m_rowCount;
}

int ResultRows::originRow(int chainId) const {
  const auto found = m_chains.find(chainId);
  return found == m_chains.end() ? -1 : found->second.front();
}

const std::vector<int>& ResultRows::chainRows(int chainId) const {
  static const std::vector<int> kNone;
  const auto found = m_chains.find(chainId);
  return found == m_chains.end() ? kNone : found->second;
}
