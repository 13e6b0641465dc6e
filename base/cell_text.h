// The thirteen grid columns (and the optional ones after them) and the text of one cell, computed from a row on
// demand: the grids, the filter, copying and the CSV export all use CellText.
#pragma once

#include <array>
#include <string>

#include "base/result_rows.h"

// The grid's columns by name, their values the column indexes (the grids'
// model columns, the filter's FilterColumn, the sort's column).
namespace Column {
enum Index : int {
  Url,         // 0
  Response,    // 1
  Type,        // 2
  StatusCode,  // 3
  Reason,      // 4
  Size,        // 5
  FinalUrl,    // 6: "Next URL" in the chain pane
  Redirects,   // 7
  Host,        // 8
  Document,    // 9
  Protocol,    // 10
  ChainId,     // 11
  Header,      // 12
  Count
};
}  // namespace Column

constexpr int kColumnCount = Column::Count;

// Results grid captions in column order; the chain pane titles column 6
// "Next URL".
extern const std::array<const char*, kColumnCount> kColumnCaptions;

// The TLS facts columns, after the grid's own when the rows were recorded
// with them (ResultRows::tlsFactsTaken): the grids, the CSV export and the
// HTML report show them then, and only then. A row without facts (http, or a
// connection that failed before its handshake ended) has them empty.
namespace TlsColumn {
enum Index : int {
  Protocol = kColumnCount,  // "TLSv1.3"
  Cipher,
  Issuer,
  Expires,   // the certificate's notAfter, "2027-01-31 23:59:59" (UTC)
  DaysLeft,  // whole days left when the row was recorded
  Stapled,   // "Yes" or "No"
  End
};
}  // namespace TlsColumn
constexpr int kTlsColumnCount = TlsColumn::End - TlsColumn::Protocol;
extern const std::array<const char*, kTlsColumnCount> kTlsColumnCaptions;

// The page signals' columns, after the TLS columns (or the grid's own when
// those are not shown) when the rows were recorded with page signals
// (ResultRows::pageSignalsTaken); a row the scan read nothing from has them
// empty. Their numbers are fixed whichever grid position they take.
namespace PageColumn {
enum Index : int {
  Canonical = TlsColumn::End,
  Robots,        // "noindex, nofollow"
  Title,
  RedirectType,  // redirectTypeText
  End
};
}  // namespace PageColumn
constexpr int kPageColumnCount = PageColumn::End - PageColumn::Canonical;
extern const std::array<const char*, kPageColumnCount> kPageColumnCaptions;

// Which optional column groups a grid over some rows shows.
struct ExtraColumns {
  bool tls = false;   // the TLS facts' columns
  bool page = false;  // the page signals' columns
  bool operator==(const ExtraColumns&) const = default;
};
ExtraColumns extraColumnsOf(const ResultRows& rows);

// The columns of a grid over these rows: 13, plus 6 with the TLS facts, plus
// 4 with the page signals.
int gridColumnCount(const ResultRows& rows);
int gridColumnCount(ExtraColumns extras);
// The column (a Column, TlsColumn or PageColumn index) shown at a grid
// position: the same number up to the TLS columns, then the page columns
// follow whichever groups are shown; -1 past the last.
int columnAtPosition(ExtraColumns extras, int position);
// The grid position of a column; -1 when the grid does not show it.
int positionOfColumn(ExtraColumns extras, int column);

enum class GridKind { Results, Chain };

// The caption of a column in that kind of grid; empty outside Column::Url
// to Column::Header.
std::string columnCaption(GridKind grid, int column);
// The same for any column a grid may show, the TLS and page columns included.
std::string gridCaption(GridKind grid, int column);

// The text of a cell; columns outside Column::Url to Column::Header, the
// TLS and the page columns give the empty text.
std::string CellText(GridKind grid, const trow& row, int column);
