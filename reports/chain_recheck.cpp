#include "reports/chain_recheck.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/text_utils.h"
#include "intake/url_intake.h"
#include "reports/final_result.h"

namespace {

// Copies row into out, its TLS facts kept by out (they belong to the rows
// that hold them), under chainId.
void copyRow(const trow& row, int chainId, ResultRows& out) {
  trow& copy = out.nextRow();
  copy = row;
  copy.chainId = chainId;
  copy.tls = row.tls ? out.keepTlsFacts(*row.tls) : nullptr;
  out.commitRow();
}

// Whether no other origin row shares the chain's id.
bool soleOrigin(const ResultRows& rows, int chainId) {
  int origins = 0;
  for (int row = rows.originRow(chainId); row >= 0; row = rows.nextInChain(row))
    if (!rows[row].isRedirect && ++origins > 1) return false;
  return true;
}

}  // namespace

bool failedForRecheck(const ResultRows& rows, int originRow, bool rateLimited) {
  const FinalResult result = finalResultOf(rows, originRow);
  switch (result.finalClass) {
    case FinalClass::Failed:
    case FinalClass::TimedOut:
    case FinalClass::ServerError: return true;
    case FinalClass::ClientError: return rateLimited && rows[result.lastRow].statusCode == 429;
    default: return false;
  }
}

std::vector<int> failedOrigins(const ResultRows& rows, bool rateLimited) {
  std::vector<int> origins;
  for (int row = 0; row < rows.RowCount(); ++row)
    if (!rows[row].isRedirect && failedForRecheck(rows, row, rateLimited)) origins.push_back(row);
  return origins;
}

std::vector<int> originsOfRows(const ResultRows& rows, const std::vector<int>& anyRows) {
  std::vector<int> origins;
  for (const int row : anyRows) {
    if (row < 0 || row >= rows.RowCount()) continue;
    // A hop's chain starts at the chain's first row; an origin row is its own.
    origins.push_back(rows[row].isRedirect ? rows.originRow(rows[row].chainId) : row);
  }
  std::sort(origins.begin(), origins.end());
  origins.erase(std::unique(origins.begin(), origins.end()), origins.end());
  if (!origins.empty() && origins.front() < 0) origins.erase(origins.begin());
  return origins;
}

int ChainRecheck::begin(ResultRows& rows, const std::vector<int>& originRows, UrlQueue& queue) {
  std::vector<int> origins;
  m_chains.clear();
  for (const int row : originRows) {
    const int chainId = rows[row].chainId;
    if (rows[row].isRedirect || !soleOrigin(rows, chainId)) continue;
    origins.push_back(row);
    m_chains.push_back(chainId);
  }
  if (origins.empty()) return 0;
  queueReportUrls(origins, rows, queue);
  m_before = std::move(rows);
  m_active = true;
  return static_cast<int>(queue.size());
}

int ChainRecheck::finish(ResultRows& rows) {
  if (!m_active) return 0;
  m_active = false;
  // The new chains by their origin URL, folded; the first origin of a URL wins.
  std::unordered_map<std::string, int> freshChain;
  for (int row = 0; row < rows.RowCount(); ++row)
    if (!rows[row].isRedirect) freshChain.emplace(foldCase(rows[row].url), rows[row].chainId);
  // Old chain id -> new chain id, for the chains that got a new chain.
  std::unordered_map<int, int> replacement;
  for (const int chainId : m_chains) {
    const auto found = freshChain.find(foldCase(m_before[m_before.originRow(chainId)].url));
    if (found != freshChain.end()) replacement.emplace(chainId, found->second);
  }

  ResultRows joined;
  joined.reserve(m_before.RowCount() + rows.RowCount());
  for (int row = 0; row < m_before.RowCount(); ++row) {
    const trow& old = m_before[row];
    const auto replaced = replacement.find(old.chainId);
    if (replaced == replacement.end()) {
      copyRow(old, old.chainId, joined);
    } else if (row == m_before.originRow(old.chainId)) {
      for (int fresh = rows.originRow(replaced->second); fresh >= 0; fresh = rows.nextInChain(fresh))
        copyRow(rows[fresh], old.chainId, joined);
    }
    // Else an old hop of a replaced chain: dropped.
  }
  joined.setTlsFactsTaken(m_before.tlsFactsTaken() || rows.tlsFactsTaken());
  rows = std::move(joined);
  m_before = ResultRows();
  m_chains.clear();
  return static_cast<int>(replacement.size());
}
