/*
 * Feeds small pages to the link scanner and compares the hrefs it reports, in number and order,
 * with a table. Each row goes through hrefsOf, which starts a fresh scan, so no row depends on
 * another. The rows pin down what this scanner makes of odd markup, not what a browser would, so a
 * strange-looking expectation is the behaviour to keep.
 */
#include "intake/html_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Hrefs = std::vector<std::string>;

// Gathers one entry per link event, in text order. No progress receiver is passed, so progress
// reports are not exercised here.
Hrefs hrefsOf(std::string_view html) {
  Hrefs hrefs;
  // The href is copied because the string belongs to the scanner and is gone once its tag is done.
  extractHtmlLinks(html, [&](const std::string& href) { hrefs.push_back(href); });
  return hrefs;
}

struct LinkCase {
  const char* name;
  std::string html;
  // No entry means that no link event came; one empty entry means that an "a" tag was seen but
  // gave no href.
  Hrefs hrefs;
};

TEST(HtmlLinks, QuirksOfTheScanner) {
  // Two rows worth tracing: in href="..."class="c" the closing quote hands nothing on and the next
  // "=" clears the waiting value, so only class arrives and the href is empty. The count for "-->"
  // starts over on a third dash, so "--->" fails, while in "----->" the fourth and fifth dashes
  // form a new pair that ">" completes.
  const std::vector<LinkCase> cases = {
      {"no text", "", {}},
      {"no tag", "just http://text.example/ and > signs", {}},
      {"capitals and single quotes", "<A HREF='http://x.example/'>X</A>", {"http://x.example/"}},
      {"href name in mixed case", "<a HrEf=\"http://x.example/\">", {"http://x.example/"}},
      {"blanks around the equals sign", "<a href = \"http://x.example/\">", {"http://x.example/"}},
      {"first of two hrefs", "<a href=\"http://1.example/\" href=\"http://2.example/\">", {"http://1.example/"}},
      {"references stay undecoded", "<a href=\"http://x.example/?a=1&amp;b=2\">", {"http://x.example/?a=1&amp;b=2"}},
      {"leading blank inside the quotes", "<a href=\" http://x.example/\">", {" http://x.example/"}},
      {"other quote inside the value", "<a href='http://x.example/\"q'>", {"http://x.example/\"q"}},
      {"line breaks inside the tag", "<a\r\nclass=\"c\"\r\nhref=\"http://x.example/\"\r\n>", {"http://x.example/"}},
      {"unquoted value ended by a blank", "<a href=http://x.example/ class=y>", {"http://x.example/"}},
      {"next name glued to the href's quote", "<a href=\"http://x.example/\"class=\"c\">", {""}},
      {"href glued to another quote", "<a class=\"c\"href=\"http://x.example/\">", {"http://x.example/"}},
      {"href without value", "<a href>text</a>", {""}},
      {"valueless href before a real one", "<a href href=\"http://x.example/\">", {""}},
      {"a tag without href", "<a name=\"top\">", {""}},
      {"one event per opening tag", "<a href=\"http://1.example/\">1</a><p></a><a href=\"http://2.example/\">",
       {"http://1.example/", "http://2.example/"}},
      {"closing tag is no link", "</a href=\"http://x.example/\">", {}},
      {"self-closing with quotes", "<a href=\"http://x.example/\"/>", {"http://x.example/"}},
      {"self-closing loses the unquoted slash", "<a href=http://x.example/>", {"http://x.example"}},
      {"greater-than in a quoted value ends the tag", "<a title=\"a>b\" href=\"http://x.example/\">", {""}},
      {"lower-than inside a tag is dropped", "<a <b href=\"http://x.example/\">", {"http://x.example/"}},
      {"blank before the name", "< a href=\"http://x.example/\">", {}},
      {"longer tag names are no links", "<abbr href=\"http://x.example/\"><address href=\"http://y.example/\">", {}},
      {"tags of other kinds",
       "<area href=\"http://1/\"><link href=\"http://2/\"><base href=\"http://3/\"><img href=\"http://4/\">"
       "<frame href=\"http://5/\"><iframe href=\"http://6/\">",
       {}},
      {"comment hides its links", "<!-- <a href=\"http://in.example/\"> --><a href=\"http://out.example/\">",
       {"http://out.example/"}},
      {"script hides its links",
       "<SCRIPT type=\"text/javascript\">document.write('<a href=\"http://in.example/\">');</Script>"
       "<a href=\"http://out.example/\">",
       {"http://out.example/"}},
      {"three dashes do not end a comment",
       "<!-- x ---><a href=\"http://in.example/\"> --><a href=\"http://out.example/\">", {"http://out.example/"}},
      {"five dashes end a comment", "<!-- x -----><a href=\"http://out.example/\">", {"http://out.example/"}},
      {"a comment marker right after another lower-than opens none",
       "<<!-- ><a href=\"http://seen.example/\"> -->", {"http://seen.example/"}},
      {"a script ended by a comment end", "<script> x --><a href=\"http://out.example/\">", {"http://out.example/"}},
      {"unterminated comment hides the rest", "<a href=\"http://1/\"><!-- <a href=\"http://2/\">", {"http://1/"}},
  };
  // The name tells which row failed, and EXPECT_EQ lets the rows after it still run.
  for (const auto& c : cases) EXPECT_EQ(hrefsOf(c.html), c.hrefs) << c.name;
}

}  // namespace
