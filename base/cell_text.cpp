/*
 * Translates between fixed column numbers and the positions at which a grid shows them, and turns
 * a row's fields into captions and cell text. extraColumnsOf reads from the rows which optional
 * groups were recorded; the counting and position functions work from those two flags. gridCaption
 * and CellText take a column number, not a grid position, so a caller holding a position passes it
 * through columnAtPosition first.
 */
#include "base/cell_text.h"

#include "base/locale_format.h"

// The order must follow Column::Index, because columnCaption indexes straight into the array. One
// entry too few would still compile and leave a null pointer at the end.
const std::array<const char*, kColumnCount> kColumnCaptions = {
    "URL",       "Response", "Type",     "Status Code", "Reason",   "Size",  "Final URL",
    "Redirects", "Host",     "Document", "Protocol",    "Chain ID", "Header"};

const std::array<const char*, kTlsColumnCount> kTlsColumnCaptions = {
    "TLS protocol", "Cipher", "Certificate issuer", "Certificate expires", "Days left", "OCSP stapled"};

const std::array<const char*, kPageColumnCount> kPageColumnCaptions = {"Canonical", "Robots", "Title",
                                                                        "Redirect type"};

ExtraColumns extraColumnsOf(const ResultRows& rows) { return {rows.tlsFactsTaken(), rows.pageSignalsTaken()}; }

int gridColumnCount(ExtraColumns extras) {
  return kColumnCount + (extras.tls ? kTlsColumnCount : 0) + (extras.page ? kPageColumnCount : 0);
}

int gridColumnCount(const ResultRows& rows) { return gridColumnCount(extraColumnsOf(rows)); }

// Number and position part only when the page columns show without the TLS ones: position 13 then
// gives 19 + 13 - 13 = 19, PageColumn::Canonical.
int columnAtPosition(ExtraColumns extras, int position) {
  if (position < 0 || position >= gridColumnCount(extras)) return -1;
  if (position < kColumnCount || (extras.tls && position < TlsColumn::End)) return position;
  return PageColumn::Canonical + position - (extras.tls ? TlsColumn::End : kColumnCount);
}

// Undoes columnAtPosition for a shown column: with the page columns alone, PageColumn::Title (21)
// lands at 21 - 19 + 13 = 15.
int positionOfColumn(ExtraColumns extras, int column) {
  if (column >= 0 && column < kColumnCount) return column;
  if (column >= TlsColumn::Protocol && column < TlsColumn::End) return extras.tls ? column : -1;
  if (column >= PageColumn::Canonical && column < PageColumn::End && extras.page)
    return column - PageColumn::Canonical + (extras.tls ? TlsColumn::End : kColumnCount);
  return -1;
}

std::string gridCaption(GridKind grid, int column) {
  if (column >= TlsColumn::Protocol && column < TlsColumn::End)
    return kTlsColumnCaptions[static_cast<size_t>(column - TlsColumn::Protocol)];
  if (column >= PageColumn::Canonical && column < PageColumn::End)
    return kPageColumnCaptions[static_cast<size_t>(column - PageColumn::Canonical)];
  return columnCaption(grid, column);
}

std::string columnCaption(GridKind grid, int column) {
  // Also catches the -1 that columnAtPosition gives for a bad position, before it can index the
  // array.
  if (column < 0 || column >= kColumnCount) return {};
  if (grid == GridKind::Chain && column == Column::FinalUrl) return "Next URL";
  return kColumnCaptions[static_cast<size_t>(column)];
}

// The three enums continue one another's numbers without overlap, which lets a single switch serve
// them all.
std::string CellText(GridKind grid, const trow& row, int column) {
  switch (column) {
    case Column::Url: return row.url;
    case Column::Response: return formatFixed(row.responseTime, 2);
    case Column::Type: return row.contentType;
    case Column::StatusCode: return std::to_string(row.statusCode);
    case Column::Reason: return row.reason;
    case Column::Size: return std::to_string(row.size);
    case Column::FinalUrl: return grid == GridKind::Chain ? row.nextUrl : row.finalUrl;
    case Column::Redirects: return row.redirects;
    case Column::Host: return row.host;
    case Column::Document: return row.document;
    case Column::Protocol: return row.protocol;
    case Column::ChainId: return std::to_string(row.chainId);
    case Column::Header: return row.header;
    // A row without facts has no row.tls to read, so each TLS case tests it first.
    case TlsColumn::Protocol: return row.tls ? row.tls->facts.protocol : std::string();
    case TlsColumn::Cipher: return row.tls ? row.tls->facts.cipher : std::string();
    case TlsColumn::Issuer: return row.tls ? row.tls->facts.issuer : std::string();
    case TlsColumn::Expires: return row.tls ? formatNotAfter(row.tls->facts.notAfterUnix) : std::string();
    case TlsColumn::DaysLeft: return row.tls ? std::to_string(row.tls->daysLeft) : std::string();
    case TlsColumn::Stapled: return row.tls ? (row.tls->facts.ocspStapled ? "Yes" : "No") : std::string();
    case PageColumn::Canonical: return row.page ? row.page->canonical : std::string();
    case PageColumn::Robots: return row.page ? row.page->robots : std::string();
    case PageColumn::Title: return row.page ? row.page->title : std::string();
    // Taken from the row itself, so unlike the other page columns it does not depend on row.page.
    case PageColumn::RedirectType: return redirectTypeText(row.redirectType);
    default: return {};
  }
}
