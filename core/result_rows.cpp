/*
 * Stores rows in a buffer grown by blocks, with an index from chain id to row numbers. nextRow()
 * exposes the slot after the last committed row; commitRow() files it under its chainId, which
 * must therefore be set before.
 */
#include "core/result_rows.h"

ResultRows::ResultRows() : m_rows(kBlock) {}

void ResultRows::ClearRows() {
  for (auto& row : m_rows) row = trow{};
  m_rowCount = 0;
  m_chains.clear();
}

trow& ResultRows::nextRow() {
  if (m_rowCount == length()) m_rows.resize(m_rows.size() + kBlock);
  return m_rows[static_cast<size_t>(m_rowCount)];
}

void ResultRows::commitRow() {
  m_chains[m_rows[static_cast<size_t>(m_rowCount)].chainId].push_back(m_rowCount);
  ++m_rowCount;
}

int ResultRows::originRow(int chainId) const {
  // The first row committed for a chain counts as its origin; an unknown chain gives -1.
  const auto found = m_chains.find(chainId);
  return found == m_chains.end() ? -1 : found->second.front();
}

const std::vector<int>& ResultRows::chainRows(int chainId) const {
  static const std::vector<int> kNone;
  const auto found = m_chains.find(chainId);
  return found == m_chains.end() ? kNone : found->second;
}
