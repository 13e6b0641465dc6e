// PageSignals: what a page says about itself beyond its status line — where
// it belongs (canonical), whether it may be indexed or followed (robots) and
// its title — read from the response header (Link, X-Robots-Tag) and, when
// the scan reads page heads, from the HTML head. RedirectType says how a row
// sends the browser on: by Location, by a Refresh header or by a meta refresh.
#pragma once

#include <cstdint>
#include <string>

enum class RedirectType : std::uint8_t {
  None,           // the row sends nowhere
  Location,       // a 3xx with Location
  RefreshHeader,  // "Refresh: 0; url=..."
  MetaRefresh,    // <meta http-equiv="refresh" content="0;url=...">
};

// "", "Location", "Refresh header", "meta refresh": the Redirect type column's
// text and the outputs' value.
const char* redirectTypeText(RedirectType type);
// The type a text of redirectTypeText names; None for any other text.
RedirectType redirectTypeFromText(const std::string& text);

struct PageSignals {
  std::string canonical;  // as resolved against the row's URL; empty when none
  std::string robots;     // the union of header and meta, e.g. "noindex, nofollow"
  std::string title;      // whitespace collapsed, entities decoded
  bool operator==(const PageSignals&) const = default;
};
