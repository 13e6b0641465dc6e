// SitemapContent: what one sitemap document lists, as its reader (intake/)
// hands it to the loader that fetches sitemaps (scan/): the page URLs of a
// <urlset>, the further sitemaps of a <sitemapindex>, and what went wrong.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct SitemapContent {
  std::vector<std::string> pageUrls;  // <url><loc>, in document order
  std::vector<std::string> sitemaps;  // <sitemap><loc>, in document order
  std::size_t droppedUrls = 0;        // page URLs beyond the per-sitemap limit, not listed
  bool isSitemap = false;             // the root element is <urlset> or <sitemapindex>
  std::string problem;                // the document's first mistake; empty when well formed
};

// Reads a sitemap's unpacked text, keeping at most maxUrls page URLs.
using SitemapReader = std::function<SitemapContent(std::string_view text, std::size_t maxUrls)>;
