#include "base/cell_text.h"

#include "base/locale_format.h"

const std::array<const char*, kColumnCount> kColumnCaptions = {
    "URL",       "Response", "Type",     "Status Code", "Reason",   "Size",  "Final URL",
    "Redirects", "Host",     "Document", "Protocol",    "Chain ID", "Header"};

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
    default: return {};
  }
}
