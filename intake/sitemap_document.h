// Sitemap documents: the <loc> texts of a sitemap (<urlset><url><loc>) and of
// a sitemap index (<sitemapindex><sitemap><loc>), read with the XML text
// reader, so a document with mistakes still gives what the reader recovers
// and no external entity or DTD is ever loaded.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/sitemap_content.h"

// The page URLs and nested sitemaps text lists (any namespace prefix, letter
// case as written), at most maxUrls page URLs, the rest counted as dropped.
// A <loc> elsewhere (outside <url> or <sitemap>) is ignored.
SitemapContent readSitemapDocument(std::string_view text, std::size_t maxUrls);
