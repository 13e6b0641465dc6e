#include "intake/sitemap_document.h"

#include <cctype>
#include <string>
#include <vector>

#include "intake/xml_texts.h"

namespace {

// The local name of the document's first element, for a document that gave
// no text at all (an empty <urlset>): the first "<" that opens no
// declaration, comment or processing instruction.
std::string firstElementName(std::string_view text) {
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (at + 1 >= text.size() || text[at + 1] == '?' || text[at + 1] == '!') continue;
    size_t end = at + 1;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '>' &&
           text[end] != '/')
      ++end;
    std::string_view name = text.substr(at + 1, end - at - 1);
    if (const size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return std::string(name);
  }
  return {};
}

}  // namespace

SitemapContent readSitemapDocument(std::string_view text, std::size_t maxUrls) {
  SitemapContent content;
  bool rootSeen = false;
  content.problem = extractXmlElementTexts(text, [&](const std::string& value, const std::vector<std::string>& open) {
    if (!rootSeen && !open.empty()) {
      rootSeen = true;
      content.isSitemap = open.front() == "urlset" || open.front() == "sitemapindex";
    }
    // Only <loc> directly inside <url> or <sitemap>: an image's or a news
    // item's own <loc> sits deeper and is no page of the site's list.
    if (open.size() < 2 || open.back() != "loc") return;
    const std::string& parent = open[open.size() - 2];
    if (parent == "url") {
      if (content.pageUrls.size() < maxUrls)
        content.pageUrls.push_back(value);
      else
        ++content.droppedUrls;
    } else if (parent == "sitemap") {
      content.sitemaps.push_back(value);
    }
  });
  if (!rootSeen) {
    const std::string root = firstElementName(text);
    content.isSitemap = root == "urlset" || root == "sitemapindex";
  }
  return content;
}
