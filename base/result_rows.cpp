#include "base/result_rows.h"

#include <new>
#include <utility>

const trow ResultRows::kClearedRow{};

ResultRows::ResultRows() = default;

ResultRows::~ResultRows() { ClearRows(); }

ResultRows::ResultRows(ResultRows&& other) noexcept { *this = std::move(other); }

ResultRows& ResultRows::operator=(ResultRows&& other) noexcept {
  if (this == &other) return *this;
  ClearRows();
  m_pieces = std::move(other.m_pieces);
  m_built = std::exchange(other.m_built, 0);
  m_length = std::exchange(other.m_length, kBlock);
  m_rowCount = std::exchange(other.m_rowCount, 0);
  m_chains = std::move(other.m_chains);
  m_nextInChain = std::move(other.m_nextInChain);
  // A deque's move keeps its elements where they are: the rows' pointers hold.
  m_tlsFacts = std::move(other.m_tlsFacts);
  m_tlsFactsByKey = std::move(other.m_tlsFactsByKey);
  m_tlsFactsTaken = std::exchange(other.m_tlsFactsTaken, false);
  m_pageSignals = std::move(other.m_pageSignals);
  m_pageSignalsTaken = std::exchange(other.m_pageSignalsTaken, false);
  other.ClearRows();
  return *this;
}

void ResultRows::ClearRows() {
  for (size_t slot = 0; slot < m_built; ++slot) slotAt(slot)->~trow();
  m_built = 0;
  m_pieces.clear();
  m_rowCount = 0;
  m_chains.clear();
  m_nextInChain.clear();
  m_tlsFactsByKey.clear();
  m_tlsFacts.clear();
  m_tlsFactsTaken = false;
  m_pageSignals.clear();
  m_pageSignalsTaken = false;
}

const PageSignals* ResultRows::keepPageSignals(PageSignals page) {
  return &m_pageSignals.emplace_back(std::move(page));
}

const RowTlsFacts* ResultRows::keepTlsFacts(const RowTlsFacts& facts) {
  // The texts hold no byte 0 (OpenSSL's names and the escaped issuer), so
  // it separates them.
  std::string key = facts.facts.protocol;
  key += '\0';
  key += facts.facts.cipher;
  key += '\0';
  key += facts.facts.issuer;
  key += '\0';
  key += std::to_string(facts.facts.notAfterUnix);
  key += facts.facts.ocspStapled ? "+" : "-";
  key += std::to_string(facts.daysLeft);
  const auto [found, added] = m_tlsFactsByKey.try_emplace(std::move(key), nullptr);
  if (added) found->second = &m_tlsFacts.emplace_back(facts);
  return found->second;
}

trow& ResultRows::nextRow() {
  if (m_rowCount == m_length) m_length += kBlock;
  const auto slot = static_cast<size_t>(m_rowCount);
  if (slot < m_built) return *slotAt(slot) = trow{};  // left by a fill that was not committed
  if (slot == m_pieces.size() * kPieceRows) m_pieces.emplace_back(sizeof(trow) * kPieceRows);
  new (slotAt(slot)) trow{};
  ++m_built;
  return *slotAt(slot);
}

void ResultRows::reserve(int rowCount) {
  m_chains.reserve(static_cast<size_t>(rowCount));
  m_nextInChain.reserve(static_cast<size_t>(rowCount));
}

void ResultRows::commitRow() {
  const auto [found, added] = m_chains.try_emplace(at(m_rowCount).chainId, ChainEnds{m_rowCount, m_rowCount, 1});
  if (!added) {
    m_nextInChain[static_cast<size_t>(found->second.last)] = m_rowCount;
    found->second.last = m_rowCount;
    ++found->second.length;
  }
  m_nextInChain.push_back(-1);
  ++m_rowCount;
}

int ResultRows::originRow(int chainId) const {
  const auto found = m_chains.find(chainId);
  return found == m_chains.end() ? -1 : found->second.first;
}

int ResultRows::lastRow(int chainId) const {
  const auto found = m_chains.find(chainId);
  return found == m_chains.end() ? -1 : found->second.last;
}

int ResultRows::chainLength(int chainId) const {
  const auto found = m_chains.find(chainId);
  return found == m_chains.end() ? 0 : found->second.length;
}

std::vector<int> ResultRows::chainRows(int chainId) const {
  std::vector<int> chain;
  const auto found = m_chains.find(chainId);
  if (found == m_chains.end()) return chain;
  for (int row = found->second.first; row >= 0; row = m_nextInChain[static_cast<size_t>(row)]) chain.push_back(row);
  return chain;
}
