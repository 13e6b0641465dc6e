/*
 * Judges what a page says of itself: whether it asks not to be indexed, and whether its canonical
 * URL names another page. The text checks work on plain strings; the row checks apply them to the
 * row where an origin's chain ended, while the search for a meta refresh looks at the whole chain.
 * The tally runs these row checks for each grid line.
 */
#include "reports/page_checks.h"

#include <algorithm>
#include <optional>

#include "base/text_utils.h"
#include "base/url_scheme.h"
#include "reports/final_result.h"

bool robotsNoindex(std::string_view robots) {
  // Directives are separated by commas; a user agent's name may stand before
  // the first one of its group.
  for (size_t from = 0; from <= robots.size();) {
    // Without a further comma this is the end of the text, and from then passes the size and ends
    // the loop. An empty text gives one empty directive, which matches nothing.
    const size_t comma = std::min(robots.find(',', from), robots.size());
    std::string_view directive = robots.substr(from, comma - from);
    from = comma + 1;
    // "somebot: noindex" leaves " noindex", so a directive meant for one agent counts like a
    // general one.
    if (const size_t colon = directive.rfind(':'); colon != std::string_view::npos)
      directive = directive.substr(colon + 1);
    const std::string word = asciiLower(trimBlanks(directive));
    if (word == "noindex" || word == "none") return true;
  }
  return false;
}

namespace {

// The URL as compared: "scheme://host:port" and its path and query, the
// scheme and host in lower case, the host without a trailing dot, the port
// always named, an empty path "/", no user name or fragment; nothing for a
// URL that names no http or https host.
std::optional<std::string> comparedForm(std::string_view url) {
  const auto scheme = urlScheme(url);
  if (!scheme) return std::nullopt;
  const std::string protocol = asciiLower(*scheme);
  if (protocol != "http" && protocol != "https") return std::nullopt;
  std::string_view rest = url.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  rest = rest.substr(0, rest.find('#'));
  const size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view path = rest.substr(authorityEnd);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  // The colons inside an IPv6 address are no port separator, so the search starts at the closing
  // bracket: "[::1]:8080" gives host "[::1]" and port "8080". An opening bracket never closed
  // gives no form.
  const size_t close = authority.starts_with('[') ? authority.find(']') : 0;
  if (close == std::string_view::npos) return std::nullopt;
  if (const size_t colon = authority.find(':', close); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  // Also reached for "host:" with nothing after the colon.
  if (port.empty()) port = protocol == "https" ? "443" : "80";
  if (DigitsOnly(std::string(port)) != port) return std::nullopt;
  return protocol + "://" + asciiLower(host) + ":" + std::string(port) + (path.starts_with('/') ? "" : "/") +
         std::string(path);
}

}  // namespace

bool canonicalElsewhere(const std::string& pageUrl, const std::string& canonical) {
  // Must come before the comparison: an empty canonical has no compared form and would count as
  // elsewhere.
  if (trimBlanks(canonical).empty()) return false;
  const auto page = comparedForm(pageUrl);
  const auto named = comparedForm(trimBlanks(canonical));
  if (!named) return true;
  return !page || *page != *named;
}

const PageSignals* finalPageOf(const ResultRows& rows, int originRow) {
  return rows[finalResultOf(rows, originRow).lastRow].page;
}

bool finalPageNoindex(const ResultRows& rows, int originRow) {
  const PageSignals* page = finalPageOf(rows, originRow);
  return page && robotsNoindex(page->robots);
}

bool finalPageCanonicalElsewhere(const ResultRows& rows, int originRow) {
  // The canonical is compared with the URL of the row the chain ended in, not the origin's, so a
  // redirect to a page that names itself is not counted.
  const int last = finalResultOf(rows, originRow).lastRow;
  const PageSignals* page = rows[last].page;
  return page && canonicalElsewhere(rows[last].url, page->canonical);
}

bool chainHasMetaRefresh(const ResultRows& rows, int originRow) {
  for (int k = originRow; k >= 0; k = rows.nextInChain(k))
    if (rows[k].redirectType == RedirectType::MetaRefresh) return true;
  return false;
}

// Each line's row is taken as the origin of its chain. The checks add 0 or 1 independently, so one
// line can count in several totals.
PageTally tallyPageSignals(const std::vector<GridLine>& lines, const ResultRows& rows, bool visibleOnly) {
  PageTally tally;
  if (!rows.pageSignalsTaken()) return tally;
  for (const GridLine& line : lines) {
    if (visibleOnly && !line.visible) continue;
    tally.noindex += finalPageNoindex(rows, line.row);
    tally.canonicalElsewhere += finalPageCanonicalElsewhere(rows, line.row);
    tally.metaRefresh += chainHasMetaRefresh(rows, line.row);
  }
  return tally;
}
