#include "intake/sitemap_document.h"

#include <string>
#include <vector>

#include "intake/xml_texts.h"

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
  return content;
}
