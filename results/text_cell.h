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
    case Column::Url: return &row.url;
    case Column::Type: return &row.contentType;
    case Column::Reason: return &row.reason;
    case Column::FinalUrl: return kind == GridKind::Chain ? &row.nextUrl : &row.finalUrl;
    case Column::Redirects: return &row.redirects;
    case Column::Host: return &row.host;
    case Column::Document: return &row.document;
    case Column::Protocol: return &row.protocol;
    case Column::Header: return &row.header;
    default: break;
  }
  static const std::string kNone, kYes = "Yes", kNo = "No";
  switch (column) {
    case TlsColumn::Protocol: return row.tls ? &row.tls->facts.protocol : &kNone;
    case TlsColumn::Cipher: return row.tls ? &row.tls->facts.cipher : &kNone;
    case TlsColumn::Issuer: return row.tls ? &row.tls->facts.issuer : &kNone;
    case TlsColumn::Stapled: return row.tls ? (row.tls->facts.ocspStapled ? &kYes : &kNo) : &kNone;
    case PageColumn::Canonical: return row.page ? &row.page->canonical : &kNone;
    case PageColumn::Robots: return row.page ? &row.page->robots : &kNone;
    case PageColumn::Title: return row.page ? &row.page->title : &kNone;
    case PageColumn::RedirectType: {
      static const std::string kTypes[] = {
          redirectTypeText(RedirectType::None), redirectTypeText(RedirectType::Location),
          redirectTypeText(RedirectType::RefreshHeader), redirectTypeText(RedirectType::MetaRefresh)};
      const auto type = static_cast<size_t>(row.redirectType);
      return type < std::size(kTypes) ? &kTypes[type] : &kNone;
    }
    default: return nullptr;
  }
}
