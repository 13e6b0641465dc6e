/*
 * Checks what the sitemap reader takes from whole documents held in strings. A table covers which
 * loc texts count as pages or nested sitemaps, and how the root element and the reader's problem
 * text are reported. Two further tests cover the limit on page URLs and documents whose entities
 * would grow enormously or name a local file. Nothing is read from disk or network by the tests
 * themselves.
 */
#include "intake/sitemap_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Urls = std::vector<std::string>;

struct DocumentCase {
  const char* name;
  std::string text;
  Urls pages;
  Urls sitemaps;
  // Depends on the root element alone, so an empty urlset and a malformed one both count as
  // sitemaps.
  bool isSitemap;
  // Whether the problem text must be empty. It is independent of isSitemap: the HTML page is no
  // sitemap but reads without a problem, and the urlset with an undefined entity is the reverse.
  bool wellFormed;
};

TEST(SitemapDocument, ReadsLocsByWhereTheyStand) {
  // The parent element decides where a loc goes. The image's loc has "image" as its parent and the
  // stray one has "urlset", so neither becomes a page.
  const std::vector<DocumentCase> cases = {
      {"urlset with namespaces and an image's own loc",
       "<?xml version=\"1.0\"?>\n"
       "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"\n"
       "  xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">\n"
       "<url><loc> https://a.example/1 </loc><lastmod>2024-01-01</lastmod>\n"
       "  <image:image><image:loc>https://a.example/pic.jpg</image:loc></image:image></url>\n"
       "<url><loc>https://a.example/2?x=1&amp;y=2</loc></url>\n"
       "</urlset>\n",
       {"https://a.example/1", "https://a.example/2?x=1&y=2"},
       {},
       true,
       true},
      {"index, prefixed elements",
       "<s:sitemapindex xmlns:s=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
       "<s:sitemap><s:loc>https://a.example/s1.xml</s:loc></s:sitemap>"
       "<s:sitemap><s:loc>https://a.example/s2.xml.gz</s:loc><s:lastmod>x</s:lastmod></s:sitemap>"
       "</s:sitemapindex>",
       {},
       {"https://a.example/s1.xml", "https://a.example/s2.xml.gz"},
       true,
       true},
      {"a loc outside url or sitemap is no page",
       "<urlset><loc>https://stray.example/</loc><url><loc>https://a.example/</loc></url></urlset>",
       {"https://a.example/"},
       {},
       true,
       true},
      {"malformed: what comes before and after the mistake is kept",
       "<urlset><url><loc>https://a.example/1</loc></url>\n<url><loc>https://a.example/&nbsp;</loc></url>\n"
       "<url><loc>https://a.example/3</loc></url></urlset>",
       {"https://a.example/1", "https://a.example/3"},
       {},
       true,
       false},
      {"an empty urlset is a sitemap without URLs",
       "<?xml version=\"1.0\"?>\n<!-- none yet -->\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n</urlset>",
       {},
       {},
       true,
       true},
      {"HTML page instead of a sitemap", "<!DOCTYPE html><html><head><title>Shop</title></head></html>", {}, {},
       false, true},
      {"plain text", "https://a.example/ is not XML", {}, {}, false, false},
      {"empty body", "", {}, {}, false, false},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit of 100 is far above what any row lists, so no URL is dropped here.
    const SitemapContent content = readSitemapDocument(c.text, 100);
    EXPECT_EQ(content.pageUrls, c.pages);
    EXPECT_EQ(content.sitemaps, c.sitemaps);
    EXPECT_EQ(content.isSitemap, c.isSitemap);
    EXPECT_EQ(content.problem.empty(), c.wellFormed) << content.problem;
  }
}

TEST(SitemapDocument, KeepsAtMostTheLimitAndCountsTheRest) {
  std::string text = "<urlset>";
  // Seven pages, numbered 0 to 6, against a limit of 5: 0 to 4 are kept in document order, 5 and 6
  // are only counted.
  for (int i = 0; i < 7; ++i) text += "<url><loc>https://a.example/" + std::to_string(i) + "</loc></url>";
  text += "<sitemap><loc>https://a.example/more.xml</loc></sitemap></urlset>";
  const SitemapContent content = readSitemapDocument(text, 5);
  EXPECT_EQ(content.pageUrls.size(), 5u);
  EXPECT_EQ(content.pageUrls.back(), "https://a.example/4");
  EXPECT_EQ(content.droppedUrls, 2u);
  // The limit applies to page URLs only, so the nested sitemap is kept although it comes after the
  // limit was reached.
  EXPECT_EQ(content.sitemaps, Urls{"https://a.example/more.xml"});
}

TEST(SitemapDocument, HostileEntitiesNeitherExpandNorLoad) {
  // Billion laughs: ten levels of ten references each.
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [\n<!ENTITY l0 \"lol\">\n";
  for (int level = 1; level <= 10; ++level) {
    laughs += "<!ENTITY l" + std::to_string(level) + " \"";
    // Each level refers ten times to the one below, so l10 would stand for 10^10 copies of "lol",
    // about 30 GB of text.
    for (int i = 0; i < 10; ++i) laughs += "&l" + std::to_string(level - 1) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<urlset><url><loc>https://a.example/&l10;</loc></url>"
            "<url><loc>https://a.example/after</loc></url></urlset>";
  const SitemapContent bomb = readSitemapDocument(laughs, 100);
  // A loose bound that holds whether the reader drops the entry or cuts it short; an empty list
  // passes too.
  for (const std::string& url : bomb.pageUrls) EXPECT_LT(url.size(), 100u * 1000 * 1000);
  EXPECT_FALSE(bomb.problem.empty());

  // An external entity naming a local file is never opened.
  const SitemapContent external = readSitemapDocument(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>\n"
      "<urlset><url><loc>https://a.example/&secret;x</loc></url></urlset>",
      100);
  // The "x" after the reference keeps a line break from the file inside the URL, where trimming
  // the ends could not remove it.
  for (const std::string& url : external.pageUrls) EXPECT_EQ(url.find('\n'), std::string::npos) << url;
  // Either the whole loc is dropped or the reference adds nothing, leaving just the "x"; text from
  // the file would fail here even without a line break.
  EXPECT_TRUE(external.pageUrls.empty() || external.pageUrls == Urls{"https://a.example/x"})
      << ::testing::PrintToString(external.pageUrls);
}

}  // namespace
