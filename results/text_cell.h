// textCell: the stored field behind a text column, read in place. The sort and
// the filter visit a million cells per pass; CellText would copy each one.
#pragma once

#include <string>

#include "base/cell_text.h"
#include "base/result_rows.h"

// The field whose text CellText(kind, row, column) gives as stored; null for
// the number columns and for indexes outside the grid.
inline const std::string* textCell(const trow& row, GridKind kind, int column) {
  switch (column) {
    case 0: return &row.url;
    case 2: return &row.contentType;
    case 4: return &row.reason;
    case 6: return kind == GridKind::Chain ? &row.nextUrl : &row.finalUrl;
    case 7: return &row.redirects;
    case 8: return &row.host;
    case 9: return &row.document;
    case 10: return &row.protocol;
    case 12: return &row.header;
    default: return nullptr;
  }
}
