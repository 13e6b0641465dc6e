// ResultRows: the recorded responses of a scan or an opened report, one trow
// per request, origin rows and redirect hops alike. A row's index is its
// identity everywhere (grid lines, chain pane, report order). The array grows
// in blocks of 100000 cleared rows and never shrinks. Rows sharing a chainId
// form a redirect chain; an index from chain id to its rows saves scanning
// the whole array per hop or per click, and sees only filled rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One result row. A cleared row has empty texts, redirects "0", zero numbers.
struct trow {
  std::string url;
  std::string header;  // status line first, CR LF after every line
  std::string reason;
  std::string contentType;
  std::string finalUrl;
  std::string nextUrl;
  std::string host;
  std::string document;
  std::string protocol;
  std::string redirects = "0";  // "0", "2 " or "3  Loop"
  std::int32_t statusCode = 0;
  std::int64_t size = 0;  // Content-Length; -1 when none or not a number
  std::int32_t chainId = 0;
  double responseTime = 0;  // seconds
  bool isRedirect = false;
};

class ResultRows {
 public:
  static constexpr int kBlock = 100000;

  ResultRows();

  // Allocated rows (a multiple of the block); RowCount() of them, at the
  // front, are filled, the others are cleared.
  int length() const { return m_length; }
  int RowCount() const { return m_rowCount; }

  // Any row below length(); one never written reads as a cleared row.
  const trow& operator[](int index) const {
    const auto slot = static_cast<size_t>(index);
    return slot < m_slots.size() * kSlotsPerPage ? m_slots[slot / kSlotsPerPage][slot % kSlotsPerPage] : kClearedRow;
  }
  // A filled row to update in place (the chain origin). Its chainId must not change.
  trow& at(int index) {
    const auto slot = static_cast<size_t>(index);
    return m_slots[slot / kSlotsPerPage][slot % kSlotsPerPage];
  }

  // Resets every allocated row, empties the chain index, RowCount 0; the
  // length stays.
  void ClearRows();

  // The row at index RowCount(), growing the array by a block when it is
  // full. Fill it, then commitRow(); an uncommitted row is not counted. Rows
  // never move, so references from at() or nextRow() last until ClearRows().
  trow& nextRow();
  // Makes room in the chain index for about rowCount rows, to spare
  // growing it step by step while a known number of rows come in.
  void reserve(int rowCount);
  // Counts the row nextRow() gave and files it under its chainId.
  void commitRow();

  // Index of the first filled row with that chain id; -1 if none.
  int originRow(int chainId) const;
  // Indexes of the filled rows with that chain id, ascending.
  std::vector<int> chainRows(int chainId) const;

 private:
  static const trow kClearedRow;
  // Rows are held in pages that never move: growing a single array would
  // copy every row and briefly hold the old and the new array together.
  static constexpr size_t kSlotsPerPage = 4096;

  // The first and the last row of a chain; each row links to the next one
  // of its chain, so a chain costs one map entry whatever its length.
  struct ChainEnds {
    int first;
    int last;
  };

  // Only the pages written since the last clear are held: the cleared rest
  // of the length costs no memory (a cleared row is a few hundred bytes, so
  // a block would be tens of megabytes before the first result).
  std::vector<std::unique_ptr<trow[]>> m_slots;
  int m_length = kBlock;
  int m_rowCount = 0;
  std::unordered_map<int, ChainEnds> m_chains;
  std::vector<int> m_nextInChain;  // a row's next row in its chain, -1 at the end
};
