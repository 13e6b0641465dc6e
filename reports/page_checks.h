// Page checks: what a chain's final page says against itself (it asks not to
// be indexed, or names another URL as its canonical) and whether a meta
// refresh sent the chain on. The Summary, the HTML report and --fail-on
// count origin URLs by them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/grid_line.h"
#include "base/result_rows.h"

// Whether a robots text ("noindex, nofollow", the union of X-Robots-Tag and
// the meta tag) forbids indexing: a "noindex" or "none" directive, in any
// letter case, also after a user agent's name ("googlebot: noindex").
bool robotsNoindex(std::string_view robots);

// Whether a page's canonical names another URL than the page's own: present,
// and not the same URL once both have their scheme and host in lower case,
// the host's trailing dot and the default port left out, an empty path read
// as "/" and the fragment dropped. Any other difference, a trailing slash or
// the query included, is another URL. A canonical that is no http or https
// URL (javascript:...) is elsewhere.
bool canonicalElsewhere(const std::string& pageUrl, const std::string& canonical);

// The origin URLs whose chain's final page is noindex or canonical
// elsewhere, and those whose chain has a meta refresh hop; of the visible
// lines only with visibleOnly. All zero for rows recorded without page
// signals.
struct PageTally {
  int noindex = 0;
  int canonicalElsewhere = 0;
  int metaRefresh = 0;
};
PageTally tallyPageSignals(const std::vector<GridLine>& lines, const ResultRows& rows, bool visibleOnly = true);

// The final page's signals of the chain originRow starts, null when none were
// read from it.
const PageSignals* finalPageOf(const ResultRows& rows, int originRow);
// Whether that final page is noindex, or canonical elsewhere.
bool finalPageNoindex(const ResultRows& rows, int originRow);
bool finalPageCanonicalElsewhere(const ResultRows& rows, int originRow);
// Whether the chain has a row that a meta refresh sent on.
bool chainHasMetaRefresh(const ResultRows& rows, int originRow);
