#include "base/cell_text.h"

#include "base/locale_format.h"

const std::array<const char*, kColumnCount> kColumnCaptions = {
    "URL",       "Response", "Type",     "Status Code", "Reason",   "Size",  "Final URL",
    "Redirects", "Host",     "Document", "Protocol",    "Chain ID", "Header"};

std::string columnCaption(GridKind grid, int column) {
  if (column < 0 || column >= kColumnCount) return {};
  if (grid == GridKind::Chain && column == 6) return "Next URL";
  return kColumnCaptions[static_cast<size_t>(column)];
}

std::string CellText(GridKind grid, const trow& row, int column) {
  switch (column) {
    case 0: return row.url;
    case 1: return formatFixed(row.responseTime, 2);
    case 2: return row.contentType;
    case 3: return std::to_string(row.statusCode);
    case 4: return row.reason;
    case 5: return std::to_string(row.size);
    case 6: return grid == GridKind::Chain ? row.nextUrl : row.finalUrl;
    case 7: return row.redirects;
    case 8: return row.host;
    case 9: return row.document;
    case 10: return row.protocol;
    case 11: return std::to_string(row.chainId);
    case 12: return row.header;
    default: return {};
  }
}
