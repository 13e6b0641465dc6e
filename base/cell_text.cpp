#include "base/cell_text.h"

#include "base/locale_format.h"

const std::array<const char*, kColumnCount> kColumnCaptions = {
    "URL",       "Response", "Type",     "Status Code", "Reason",   "Size",  "Final URL",
    "Redirects", "Host",     "Document", "Protocol",    "Chain ID", "Header"};

const std::array<const char*, kTlsColumnCount> kTlsColumnCaptions = {
    "TLS protocol", "Cipher", "Certificate issuer", "Certificate expires", "Days left", "OCSP stapled"};

int gridColumnCount(const ResultRows& rows) { return kColumnCount + (rows.tlsFactsTaken() ? kTlsColumnCount : 0); }

std::string gridCaption(GridKind grid, int column) {
  if (column >= TlsColumn::Protocol && column < TlsColumn::End)
    return kTlsColumnCaptions[static_cast<size_t>(column - TlsColumn::Protocol)];
  return columnCaption(grid, column);
}

std::string columnCaption(GridKind grid, int column) {
  if (column < 0 || column >= kColumnCount) return {};
  if (grid == GridKind::Chain && column == Column::FinalUrl) return "Next URL";
  return kColumnCaptions[static_cast<size_t>(column)];
}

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
    case TlsColumn::Protocol: return row.tls ? row.tls->facts.protocol : std::string();
    case TlsColumn::Cipher: return row.tls ? row.tls->facts.cipher : std::string();
    case TlsColumn::Issuer: return row.tls ? row.tls->facts.issuer : std::string();
    case TlsColumn::Expires: return row.tls ? formatNotAfter(row.tls->facts.notAfterUnix) : std::string();
    case TlsColumn::DaysLeft: return row.tls ? std::to_string(row.tls->daysLeft) : std::string();
    case TlsColumn::Stapled: return row.tls ? (row.tls->facts.ocspStapled ? "Yes" : "No") : std::string();
    default: return {};
  }
}
