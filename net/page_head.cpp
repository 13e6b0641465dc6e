#include "net/page_head.h"

#include <gumbo.h>

#include <algorithm>
#include <limits>

#include "base/text_utils.h"
#include "base/url_reference.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lowered(a) == lowered(b);
}

// Blanks collapsed to one space, none at either end.
std::string collapsed(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : trimmed(text)) {
    if (isBlank(c)) {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

const char* attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
  return found ? found->value : nullptr;
}

// Whether a rel list (blank separated, case ignored) holds token.
bool relHas(std::string_view rel, std::string_view token) {
  size_t at = 0;
  while (at < rel.size()) {
    while (at < rel.size() && isBlank(rel[at])) ++at;
    size_t end = at;
    while (end < rel.size() && !isBlank(rel[end])) ++end;
    if (end > at && equalsIgnoringCase(rel.substr(at, end - at), token)) return true;
    at = end;
  }
  return false;
}

bool isHttpUrl(std::string_view url) {
  const std::string start = lowered(url.substr(0, 8));
  return start.starts_with("http://") || start.starts_with("https://");
}

// The directives of a robots list not yet in joined, appended.
void addDirectives(std::vector<std::string>& all, const std::vector<std::string>& more) {
  for (const std::string& directive : more)
    if (std::find(all.begin(), all.end(), directive) == all.end()) all.push_back(directive);
}

// The directives a robots content names that carry a value after a colon
// (so "max-snippet: 20" is no user agent).
bool isDirectiveWithValue(std::string_view name) {
  const std::string n = lowered(trimmed(name));
  return n == "unavailable_after" || n == "max-snippet" || n == "max-image-preview" || n == "max-video-preview";
}

}  // namespace

std::optional<Refresh> parseRefresh(std::string_view input) {
  size_t at = 0;
  auto skipBlanks = [&] {
    while (at < input.size() && isBlank(input[at])) ++at;
  };
  skipBlanks();
  Refresh refresh;
  const size_t digitsStart = at;
  while (at < input.size() && input[at] >= '0' && input[at] <= '9') {
    const std::int64_t digit = input[at] - '0';
    if (refresh.delaySeconds > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
      refresh.delaySeconds = std::numeric_limits<std::int64_t>::max();
    else
      refresh.delaySeconds = refresh.delaySeconds * 10 + digit;
    ++at;
  }
  // ".5" is a delay of 0; no digits and no dot is no refresh.
  if (at == digitsStart && (at >= input.size() || input[at] != '.')) return std::nullopt;
  while (at < input.size() && ((input[at] >= '0' && input[at] <= '9') || input[at] == '.')) ++at;
  if (at < input.size()) {
    if (input[at] != ';' && input[at] != ',' && !isBlank(input[at])) return std::nullopt;
    skipBlanks();
    if (at < input.size() && (input[at] == ';' || input[at] == ',')) ++at;
    skipBlanks();
  }
  if (at >= input.size()) return refresh;
  size_t urlStart = at;  // "parse": the rest as it stands
  auto letter = [&](char c) { return at < input.size() && (input[at] == c || input[at] == c - 'a' + 'A'); };
  bool skipQuotes = false;
  if (letter('u')) {
    ++at;
    if (letter('r')) {
      ++at;
      if (letter('l')) {
        ++at;
        skipBlanks();
        if (at < input.size() && input[at] == '=') {
          ++at;
          skipBlanks();
          skipQuotes = true;
        }
      }
    }
  } else {
    skipQuotes = true;
  }
  std::string_view url = input.substr(urlStart);
  if (skipQuotes) {
    char quote = 0;
    if (at < input.size() && (input[at] == '\'' || input[at] == '"')) quote = input[at++];
    url = input.substr(at);
    if (quote) url = url.substr(0, url.find(quote));
  }
  refresh.url = std::string(trimmed(url));
  return refresh;
}

std::vector<std::string> robotsDirectives(std::string_view content) {
  std::vector<std::string> directives;
  size_t at = 0;
  while (at <= content.size()) {
    const size_t comma = std::min(content.find(',', at), content.size());
    const std::string_view one = trimmed(content.substr(at, comma - at));
    if (!one.empty()) directives.push_back(collapsed(lowered(one)));
    at = comma + 1;
  }
  return directives;
}

std::vector<std::string> headerRobotsDirectives(std::string_view value) {
  const size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view before = trimmed(value.substr(0, colon));
    // "googlebot: noindex": one token before the colon that is no directive.
    const bool token = !before.empty() && before.find_first_of(" \t,") == std::string_view::npos;
    if (token && !isDirectiveWithValue(before)) return {};
  }
  return robotsDirectives(value);
}

PageHead readPageHead(std::string_view html) {
  PageHead head;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the errors are of no use here, and would take memory
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  // Depth first in document order, without recursion (a deep tree cannot
  // exhaust the stack).
  struct Visit {
    const GumboNode* node;
    bool inHead;
  };
  std::vector<Visit> stack{{output->document, false}};
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const GumboNode* node = visit.node;
    const GumboVector* children = nullptr;
    bool inHead = visit.inHead;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT) {
      const GumboElement& element = node->v.element;
      if (element.tag_namespace != GUMBO_NAMESPACE_HTML) {
        children = &element.children;  // an <svg><title> is not the page's
      } else {
        switch (element.tag) {
          case GUMBO_TAG_NOSCRIPT:
            break;  // not seen by a browser that runs scripts
          case GUMBO_TAG_HEAD:
            inHead = true;
            children = &element.children;
            if (element.original_end_tag.length > 0) head.ended = true;
            break;
          case GUMBO_TAG_BODY:
            if (element.original_tag.length > 0 || element.children.length > 0) head.ended = true;
            children = &element.children;
            break;
          case GUMBO_TAG_TITLE:
            if (!head.title) {
              std::string text;
              for (unsigned i = 0; i < element.children.length; ++i) {
                const GumboNode* child = static_cast<const GumboNode*>(element.children.data[i]);
                if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
                  text += child->v.text.text;
              }
              head.title = collapsed(text);
            }
            break;
          case GUMBO_TAG_BASE:
            if (inHead && !head.baseHref)
              if (const char* href = attribute(element, "href")) head.baseHref = std::string(trimmed(href));
            break;
          case GUMBO_TAG_LINK:
            if (inHead && !head.canonical) {
              const char* rel = attribute(element, "rel");
              const char* href = attribute(element, "href");
              if (rel && href && relHas(rel, "canonical")) head.canonical = std::string(trimmed(href));
            }
            break;
          case GUMBO_TAG_META: {
            const char* name = attribute(element, "name");
            const char* content = attribute(element, "content");
            const char* equiv = attribute(element, "http-equiv");
            if (inHead && name && content && equalsIgnoringCase(trimmed(name), "robots"))
              addDirectives(head.robots, robotsDirectives(content));
            if (equiv && content && !head.refresh && equalsIgnoringCase(trimmed(equiv), "refresh"))
              head.refresh = parseRefresh(content);
            break;
          }
          default:
            children = &element.children;
            break;
        }
      }
    }
    // GUMBO_NODE_TEMPLATE: its content is inert, never walked.
    if (!children) continue;
    for (unsigned i = children->length; i-- > 0;)
      stack.push_back({static_cast<const GumboNode*>(children->data[i]), inHead});
  }
  gumbo_destroy_output(&options, output);
  return head;
}

std::vector<std::string> headerValues(const std::vector<std::string>& lines, std::string_view name) {
  std::vector<std::string> values;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (equalsIgnoringCase(trimmed(std::string_view(line).substr(0, colon)), name))
      values.emplace_back(trimmed(std::string_view(line).substr(colon + 1)));
  }
  return values;
}

std::optional<std::string> linkCanonical(std::string_view value) {
  size_t at = 0;
  while (at < value.size()) {
    const size_t open = value.find('<', at);
    if (open == std::string_view::npos) return std::nullopt;
    const size_t close = value.find('>', open);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view url = value.substr(open + 1, close - open - 1);
    // The parameters run to the next link: a comma outside quotes.
    size_t end = close + 1;
    bool quoted = false;
    for (; end < value.size(); ++end) {
      if (value[end] == '"') quoted = !quoted;
      if (value[end] == ',' && !quoted) break;
    }
    const std::string_view params = value.substr(close + 1, end - close - 1);
    size_t p = 0;
    while (p < params.size()) {
      const size_t semicolon = std::min(params.find(';', p), params.size());
      const std::string_view param = trimmed(params.substr(p, semicolon - p));
      const size_t equals = param.find('=');
      if (equals != std::string_view::npos && equalsIgnoringCase(trimmed(param.substr(0, equals)), "rel")) {
        std::string_view rel = trimmed(param.substr(equals + 1));
        if (rel.size() >= 2 && rel.front() == '"' && rel.back() == '"') rel = rel.substr(1, rel.size() - 2);
        if (relHas(rel, "canonical")) return std::string(trimmed(url));
      }
      p = semicolon + 1;
    }
    at = end + 1;
  }
  return std::nullopt;
}

PageSignals combinePageSignals(const std::vector<std::string>& headerLines, const PageHead* head,
                               const std::string& pageUrl) {
  PageSignals signals;
  // A canonical that resolves to no http(s) URL (javascript:, data:, mailto:)
  // is no address a page can belong at: dropped, never shown or followed.
  auto resolved = [](std::string_view base, std::string_view href) -> std::string {
    if (href.empty()) return {};
    std::string url = resolveReference(base, href);
    return isHttpUrl(url) ? url : std::string();
  };
  for (const std::string& link : headerValues(headerLines, "Link")) {
    if (const auto canonical = linkCanonical(link)) {
      signals.canonical = resolved(pageUrl, *canonical);
      break;
    }
  }
  std::vector<std::string> robots;
  for (const std::string& value : headerValues(headerLines, "X-Robots-Tag"))
    addDirectives(robots, headerRobotsDirectives(value));
  if (head) {
    if (signals.canonical.empty() && head->canonical) {
      std::string base = pageUrl;
      if (head->baseHref) {
        const std::string fromBase = resolved(pageUrl, *head->baseHref);
        if (!fromBase.empty()) base = fromBase;
      }
      signals.canonical = resolved(base, *head->canonical);
    }
    addDirectives(robots, head->robots);
    if (head->title) signals.title = *head->title;
  }
  for (size_t i = 0; i < robots.size(); ++i) signals.robots += (i ? ", " : "") + robots[i];
  return signals;
}

std::optional<RefreshHop> refreshHop(const std::vector<std::string>& headerLines, const PageHead* head,
                                     const std::string& pageUrl) {
  auto hop = [&](const Refresh& refresh, RedirectType type, std::string_view base) -> std::optional<RefreshHop> {
    if (refresh.url.empty()) return std::nullopt;  // a reload of the page itself, no hop
    std::string url = resolveReference(base, refresh.url);
    // Only http and https are followed: a javascript: refresh is never run.
    if (!isHttpUrl(url)) return std::nullopt;
    return RefreshHop{type, refresh.delaySeconds, std::move(url)};
  };
  // The header is acted on before the page is read: the first that parses wins.
  for (const std::string& value : headerValues(headerLines, "Refresh"))
    if (const auto refresh = parseRefresh(value)) return hop(*refresh, RedirectType::RefreshHeader, pageUrl);
  if (head && head->refresh) {
    std::string base = pageUrl;
    if (head->baseHref) {
      std::string fromBase = resolveReference(pageUrl, *head->baseHref);
      if (isHttpUrl(fromBase)) base = std::move(fromBase);
    }
    return hop(*head->refresh, RedirectType::MetaRefresh, base);
  }
  return std::nullopt;
}
