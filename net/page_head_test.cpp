// Reading a page's head and header for its signals: the HTML tokenizer's
// rules (quotes, case, entities, comments, raw text), the refresh syntax
// browsers accept, and how header and head combine.
#include "net/page_head.h"

#include <gtest/gtest.h>

namespace {

const std::string kPage = "http://example.com/dir/page.html";

TEST(PageHead, TakesTheFirstOfEachUnderTheTokenizersRules) {
  struct Case {
    const char* name;
    std::string html;
    std::string title;      // "-" for none
    std::string canonical;  // as written; "-" for none
    std::vector<std::string> robots;
    // False when the input stops with the head still open. The div case expects true without any
    // </head>: a div is no head element, so the tree rules close the head before it.
    bool ended;
  };
  // Where a case expects "-" or an empty list although the markup holds a title, a link or a
  // robots meta, the point is that the element was seen in the wrong place. In the div case the
  // canonical link comes after the head was closed by implication, so it no longer counts.
  const std::vector<Case> cases = {
      {"plain", "<html><head><title> A\n  page\t</title><link rel=canonical href=/c><meta name=robots content='NOINDEX, nofollow'></head>",
       "A page", "/c", {"noindex", "nofollow"}, true},
      {"case, quotes and entities",
       "<HEAD><TITLE>Fish &amp; Chips &lt;3</TITLE><LINK REL=\"Alternate CANONICAL\" HREF=\"/a?x=1&amp;y=2\">"
       "<META NAME=Robots CONTENT=\"noarchive\">",
       "Fish & Chips <3", "/a?x=1&y=2", {"noarchive"}, false},
      {"the first of each counts; robots add up without repeats",
       "<head><title>one</title><title>two</title><link rel=canonical href=/1><link rel=canonical href=/2>"
       "<meta name=robots content=noindex><meta name=robots content='noindex,nofollow'></head><body>",
       "one", "/1", {"noindex", "nofollow"}, true},
      {"inside a comment, a script, a style or a template: nothing",
       "<head><!-- <title>no</title> <link rel=canonical href=/no> --><script>var s='<title>no</title>"
       "<meta name=robots content=noindex>';</script><style>/* <link rel=canonical href=/no> */</style>"
       "<template><meta name=robots content=nofollow></template><noscript><link rel=canonical href=/ns></noscript>"
       "</head>",
       "-", "-", {}, true},
      {"an unterminated comment hides the rest", "<head><title>t</title><!-- <link rel=canonical href=/x>", "t", "-",
       {}, false},
      {"an svg title is not the page's", "<head><title>page</title></head><body><svg><title>icon</title></svg>",
       "page", "-", {}, true},
      {"googlebot's meta is not robots'", "<head><meta name=googlebot content=noindex>", "-", "-", {}, false},
      {"canonical and robots in the body do not count, the title does",
       "<body><title>late</title><link rel=canonical href=/b><meta name=robots content=noindex>", "late", "-", {},
       true},
      {"a div in the head ends it", "<head><div></div><link rel=canonical href=/after>", "-", "-", {}, true},
      {"empty title", "<head><title></title></head>", "", "-", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageHead head = readPageHead(c.html);
    // A missing title reads as "-" and an empty one as "", so the "empty title" case can tell
    // <title></title> from no title at all.
    EXPECT_EQ(head.title.value_or("-"), c.title);
    EXPECT_EQ(head.canonical.value_or("-"), c.canonical);
    // Comparing whole lists checks the order and the dropping of repeats: "noindex" followed by
    // "noindex,nofollow" must give two directives, not three.
    EXPECT_EQ(head.robots, c.robots);
    EXPECT_EQ(head.ended, c.ended);
  }
}

TEST(PageHead, RefreshIsParsedAsBrowsersDo) {
  struct Case {
    const char* content;
    std::optional<Refresh> refresh;
  };
  // The delay keeps only its leading digits: 1.5 gives 1, and .5 has none before the dot and gives
  // 0. The delay of 23 digits saturates instead of wrapping. "0x" is refused because x is neither
  // a digit, a dot nor a separator, and "urlish" is a URL as a whole because no "=" follows its
  // "url".
  const std::vector<Case> cases = {
      {"0;url=/next", Refresh{0, "/next"}},
      {"  5 ; URL = '/a b'  ", Refresh{5, "/a b"}},
      {"0, url=\"/q\" rest", Refresh{0, "/q"}},
      {"3", Refresh{3, ""}},
      {"1.5; url=/x", Refresh{1, "/x"}},
      {".5; url=/x", Refresh{0, "/x"}},
      {"0; /plain", Refresh{0, "/plain"}},
      {"0; 'quoted'", Refresh{0, "quoted"}},
      {"0; urlish", Refresh{0, "urlish"}},
      {"0 url=/spaced", Refresh{0, "/spaced"}},
      {"99999999999999999999999; url=/far", Refresh{INT64_MAX, "/far"}},
      {"x; url=/no", std::nullopt},
      {"0x; url=/no", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(parseRefresh(c.content), c.refresh);
  }
  // In the page: the first meta that parses.
  const PageHead head = readPageHead(
      "<head><meta http-equiv=refresh content=nonsense><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;URL=&quot;/e&quot;\">"
      "<meta http-equiv=refresh content='0;url=/second'>");
  // The first meta has no delay and is passed over. In the second the tokenizer turns &quot; into
  // quotes, which the refresh parser then strips, leaving /e. The third parses too but comes too
  // late.
  EXPECT_EQ(head.refresh, (Refresh{0, "/e"}));
}

TEST(PageHead, HeaderAndHeadCombineIntoTheRowsSignals) {
  const PageHead head = readPageHead(
      "<head><base href='http://cdn.example.com/base/'><title>T</title><link rel=canonical href='c.html'>"
      "<meta name=robots content='nofollow, NOINDEX'></head>");
  struct Case {
    const char* name;
    std::vector<std::string> header;
    // False passes a null head, so the signals must come from the header lines alone and the title
    // stays empty.
    bool withHead;
    PageSignals signals;
  };
  // The expected signals are canonical, robots and title, in that order. In the second case the
  // header gives noindex and noarchive, and the head then adds only nofollow, since its NOINDEX is
  // a repeat once lower-cased. "max-snippet: 20" is kept although it has a colon like "googlebot:
  // nofollow", because it is a directive with a value and not a user agent.
  const std::vector<Case> cases = {
      {"the head alone; its canonical resolved against its base", {"HTTP/1.1 200 OK"}, true,
       {"http://cdn.example.com/base/c.html", "nofollow, noindex", "T"}},
      {"the header's canonical wins, robots of both, the header's first",
       {"HTTP/1.1 200 OK", "Link: </style.css>; rel=stylesheet, <https://example.com/h>; rel=\"canonical\"",
        "X-Robots-Tag: noindex, noarchive"},
       true,
       {"https://example.com/h", "noindex, noarchive, nofollow", "T"}},
      {"a header alone, relative to the page; a user agent's X-Robots-Tag left out",
       {"HTTP/1.1 200 OK", "link: <other.html>; REL=canonical", "X-Robots-Tag: googlebot: nofollow",
        "X-Robots-Tag: max-snippet: 20"},
       false,
       {"http://example.com/dir/other.html", "max-snippet: 20", ""}},
      {"a javascript: or data: canonical is dropped",
       {"HTTP/1.1 200 OK", "Link: <javascript:alert(1)>; rel=canonical"}, false, {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(combinePageSignals(c.header, c.withHead ? &head : nullptr, kPage), c.signals);
  }
  const PageHead scripted = readPageHead("<head><link rel=canonical href='javascript:location=\"/x\"'>"
                                         "<meta http-equiv=refresh content='0;url=data:text/html,hi'>");
  EXPECT_EQ(combinePageSignals({"HTTP/1.1 200 OK"}, &scripted, kPage).canonical, "");
  // The refresh itself parses, with delay 0 and a data: URL. It is the scheme of that URL that
  // leaves no hop.
  EXPECT_FALSE(refreshHop({"HTTP/1.1 200 OK"}, &scripted, kPage));
}

TEST(PageHead, TheRefreshHeaderComesBeforeTheMetaAndOnlyAUrlMakesAHop) {
  const PageHead meta = readPageHead("<head><base href=/b/><meta http-equiv=refresh content='0; url=m'>");
  const std::vector<std::string> header = {"HTTP/1.1 200 OK", "Refresh: 2;url=/h"};
  auto hop = refreshHop(header, &meta, kPage);
  // An assertion that ends the test, because the lines after it dereference hop.
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->type, RedirectType::RefreshHeader);
  EXPECT_EQ(hop->delaySeconds, 2);
  EXPECT_EQ(hop->url, "http://example.com/h");
  hop = refreshHop({"HTTP/1.1 200 OK"}, &meta, kPage);
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->type, RedirectType::MetaRefresh);
  EXPECT_EQ(hop->url, "http://example.com/b/m");
  // A refresh without a URL reloads the page: no hop.
  EXPECT_FALSE(refreshHop({"HTTP/1.1 200 OK", "Refresh: 0"}, nullptr, kPage));
}

}  // namespace
