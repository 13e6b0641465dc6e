// ResultRows: the recorded responses of a scan or an opened report, one trow
// per request, origin rows and redirect hops alike. A row's index is its
// identity everywhere (grid lines, chain pane, report order). The array grows
// in blocks of 100000 cleared rows and never shrinks. Rows sharing a chainId
// form a redirect chain; an index from chain id to its rows saves scanning
// the whole array per hop or per click, and sees only filled rows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bulk_memory.h"
#include "base/page_signals.h"
#include "base/tls_facts.h"

// The reason of a request cut off by the watchdog, "abort and continue" or
// the user: how the rows' readers tell a timeout from another failure.
inline constexpr const char* kTimeoutReason = "Connection TimeOut (set in Options)";
// The finalUrl of a row whose response had no Location.
inline constexpr const char* kOriginalUrl = "Original";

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
  // (The two 32-bit numbers side by side: no padding after either.)
  std::int32_t statusCode = 0;
  std::int32_t chainId = 0;
  std::int64_t size = 0;  // Content-Length; -1 when none or not a number
  double responseTime = 0;  // seconds
  bool isRedirect = false;
  // How the row sends on when it does (the scan fills it when it reads page
  // signals; Location otherwise goes unsaid). In isRedirect's padding.
  RedirectType redirectType = RedirectType::None;
  // An https row's TLS facts when they were recorded (the scan's setting),
  // else null. Shared by every row with the same facts and owned by the
  // ResultRows that holds the row, for as long as it holds it.
  const RowTlsFacts* tls = nullptr;
  // The page's canonical, robots and title when the scan read page signals
  // and the row had any, else null; owned like tls.
  const PageSignals* page = nullptr;
};

class ResultRows {
 public:
  static constexpr int kBlock = 100000;

  ResultRows();
  ~ResultRows();
  ResultRows(ResultRows&& other) noexcept;
  ResultRows& operator=(ResultRows&& other) noexcept;

  // Allocated rows (a multiple of the block); RowCount() of them, at the
  // front, are filled, the others are cleared.
  int length() const { return m_length; }
  int RowCount() const { return m_rowCount; }

  // Any row below length(); one never written reads as a cleared row.
  const trow& operator[](int index) const {
    const auto slot = static_cast<size_t>(index);
    return slot < m_built ? *slotAt(slot) : kClearedRow;
  }
  // A filled row to update in place (the chain origin). Its chainId must not change.
  trow& at(int index) { return *slotAt(static_cast<size_t>(index)); }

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

  // The one copy of these facts that rows of this array point to (trow::tls),
  // made on first use; it lasts until ClearRows(). A scan meets few distinct
  // ones (a certificate and a day per host at most), so a row pays a pointer.
  const RowTlsFacts* keepTlsFacts(const RowTlsFacts& facts);
  // Whether the rows were recorded with their TLS facts (the scan took them,
  // or the report held them): the outputs show their columns then. Off
  // after ClearRows().
  void setTlsFactsTaken(bool taken) { m_tlsFactsTaken = taken; }
  bool tlsFactsTaken() const { return m_tlsFactsTaken; }

  // A kept copy of a row's page signals (trow::page), lasting until
  // ClearRows(). Pages differ, so copies are not shared.
  const PageSignals* keepPageSignals(PageSignals page);
  // Whether the rows were recorded with page signals: the outputs show the
  // Canonical, Robots, Title and Redirect type columns then. Off after
  // ClearRows().
  void setPageSignalsTaken(bool taken) { m_pageSignalsTaken = taken; }
  bool pageSignalsTaken() const { return m_pageSignalsTaken; }

  // Index of the first filled row with that chain id; -1 if none.
  int originRow(int chainId) const;
  // Indexes of the filled rows with that chain id, ascending.
  std::vector<int> chainRows(int chainId) const;
  // Without copying the chain, for work done a row at a time: the last
  // filled row with that chain id (-1 if none), how many filled rows have
  // it, and the next filled row of a row's chain (-1 after its last).
  int lastRow(int chainId) const;
  int chainLength(int chainId) const;
  int nextInChain(int row) const { return m_nextInChain[static_cast<size_t>(row)]; }

 private:
  static const trow kClearedRow;

  // Rows a piece of bulk memory holds: as many as 32 MB take, a whole
  // number of huge pages, so that no page of a full piece is partly used.
  static constexpr size_t kPieceRows = (size_t{32} << 20) / sizeof(trow);

  trow* slotAt(size_t slot) const {
    return reinterpret_cast<trow*>(m_pieces[slot / kPieceRows].data()) + slot % kPieceRows;
  }

  // The first and the last row of a chain; each row links to the next one
  // of its chain, so a chain costs one map entry whatever its length.
  struct ChainEnds {
    int first;
    int last;
    int length;
  };

  // Rows are held in pieces of bulk memory that never move (growing a
  // single array would copy every row and briefly hold the old and the new
  // array together). A row is built in its slot when nextRow() first
  // reaches it, so only the memory of the rows written since the last clear
  // is taken up: a cleared row is a few hundred bytes, and a whole block
  // would be tens of megabytes before the first result. The m_built slots
  // from index 0 on hold rows; the rest is raw memory.
  std::vector<BulkMemory> m_pieces;
  size_t m_built = 0;
  int m_length = kBlock;
  int m_rowCount = 0;
  std::unordered_map<int, ChainEnds> m_chains;
  std::vector<int> m_nextInChain;  // a row's next row in its chain, -1 at the end
  // The distinct TLS facts rows point to (a deque: they never move), and
  // the same by their key, to find a copy already kept.
  std::deque<RowTlsFacts> m_tlsFacts;
  std::unordered_map<std::string, const RowTlsFacts*> m_tlsFactsByKey;
  bool m_tlsFactsTaken = false;
  std::deque<PageSignals> m_pageSignals;
  bool m_pageSignalsTaken = false;
};
