// PageHead: what a page says about itself in its HTML head and its response
// header — title, canonical, robots directives and a refresh — read with
// gumbo's HTML5 tokenizer and tree rules (quoting, case, entities, comments,
// raw-text elements), so a <meta> inside a comment or a script is no meta.
// Nothing is run and nothing is fetched: only the bytes given are parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/page_signals.h"

// A refresh ("5; url=/next"), as the Refresh header and <meta http-equiv>
// give it. Without a URL it reloads the page itself.
struct Refresh {
  std::int64_t delaySeconds = 0;  // saturates at a large value, never negative
  std::string url;                // as written (quotes removed), not resolved; empty: none
  bool operator==(const Refresh&) const = default;
};

// A refresh's content parsed the way browsers do: leading digits (then any
// digits and dots), then ';' ',' or blanks, then an optional "url =" and an
// optional quote, which the URL ends at. Nothing when it has no delay.
std::optional<Refresh> parseRefresh(std::string_view content);

// Robots directives from one content value (meta or X-Robots-Tag):
// split at commas, trimmed, lower case; empty ones dropped.
std::vector<std::string> robotsDirectives(std::string_view content);

struct PageHead {
  std::optional<std::string> title;      // the first <title>, blanks collapsed and trimmed
  std::optional<std::string> canonical;  // the first <link rel=canonical href>, as written
  std::optional<std::string> baseHref;   // the first <base href>, as written
  std::vector<std::string> robots;       // <meta name=robots> directives, in order
  std::optional<Refresh> refresh;        // the first <meta http-equiv=refresh> that parses
  bool ended = false;                    // the head has ended: a </head> or <body> or body content came
};

// Reads the head out of the start of an HTML document (UTF-8 bytes). Elements
// inside <template> and <noscript> (which a browser running scripts does not
// see) are skipped; canonical, robots and base count only in the head, the
// title and a refresh wherever they come (as in browsers).
PageHead readPageHead(std::string_view html);

// The values of every field named name (case ignored) among a response's
// header lines (the status line first), trimmed.
std::vector<std::string> headerValues(const std::vector<std::string>& lines, std::string_view name);

// The first URL a Link header value marks rel="canonical"; none otherwise.
std::optional<std::string> linkCanonical(std::string_view linkValue);

// X-Robots-Tag directives for every robot: a value naming a user agent
// ("googlebot: noindex") is for that robot only and left out.
std::vector<std::string> headerRobotsDirectives(std::string_view value);

// What the header and the head (when read) say, for the row of pageUrl:
// the canonical resolved (the header's Link first, as it is seen before the
// page; a javascript:, data: or other non-http(s) one dropped), robots
// directives of both joined ("noindex, nofollow", each once, the header's
// first), the title.
PageSignals combinePageSignals(const std::vector<std::string>& headerLines, const PageHead* head,
                               const std::string& pageUrl);

// The refresh the response asks for and how: the Refresh header's first (a
// browser acts on it before reading the page), else the head's meta refresh;
// its URL resolved (the meta's against the head's <base>). None when neither
// has a URL.
struct RefreshHop {
  RedirectType type = RedirectType::None;
  std::int64_t delaySeconds = 0;
  std::string url;
};
std::optional<RefreshHop> refreshHop(const std::vector<std::string>& headerLines, const PageHead* head,
                                     const std::string& pageUrl);
