#include "reports/page_checks.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "base/text_utils.h"
#include "net/origin.h"
#include "net/request_text.h"
#include "reports/final_result.h"

bool robotsNoindex(std::string_view robots) {
  // Directives are separated by commas; a user agent's name may stand before
  // the first one of its group.
  for (size_t from = 0; from <= robots.size();) {
    const size_t comma = std::min(robots.find(',', from), robots.size());
    std::string_view directive = robots.substr(from, comma - from);
    from = comma + 1;
    if (const size_t colon = directive.rfind(':'); colon != std::string_view::npos)
      directive = directive.substr(colon + 1);
    const std::string word = asciiLower(trimBlanks(directive));
    if (word == "noindex" || word == "none") return true;
  }
  return false;
}

namespace {

// The URL as compared: its origin's key and its path and query, or nothing
// when no request could go to it.
std::optional<std::string> comparedForm(const std::string& url) {
  const UrlParts parts = splitUrl(url);
  if (parts.scheme.empty()) return std::nullopt;
  const auto origin = originOf(parts);
  if (!std::holds_alternative<Origin>(origin)) return std::nullopt;
  return std::get<Origin>(origin).key() + parts.path;
}

}  // namespace

bool canonicalElsewhere(const std::string& pageUrl, const std::string& canonical) {
  if (trimBlanks(canonical).empty()) return false;
  const auto page = comparedForm(pageUrl);
  const auto named = comparedForm(std::string(trimBlanks(canonical)));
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
  const int last = finalResultOf(rows, originRow).lastRow;
  const PageSignals* page = rows[last].page;
  return page && canonicalElsewhere(rows[last].url, page->canonical);
}

bool chainHasMetaRefresh(const ResultRows& rows, int originRow) {
  for (int k = originRow; k >= 0; k = rows.nextInChain(k))
    if (rows[k].redirectType == RedirectType::MetaRefresh) return true;
  return false;
}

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
