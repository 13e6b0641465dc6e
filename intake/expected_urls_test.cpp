/*
 * Small maps are parsed from text and their entries compared, then looked up by origin URL, and at
 * last read from a real file into a queue. Together the tests cover the way from CSV line to
 * entry, from entry to lookup, and from map to the list to check.
 */
#include "intake/expected_urls.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "base/errors.h"
#include "testing/queue_urls.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Entry has no equality operator, so the entries become pairs that EXPECT_EQ can compare, still in
// file order.
Pairs pairsOf(const ExpectedUrls& map) {
  Pairs pairs;
  for (const auto& entry : map.entries()) pairs.emplace_back(entry.url, entry.expected);
  return pairs;
}

TEST(ExpectedUrls, AMapIsReadWithTheDelimiterThatSplitsItsLinesIntoPairs) {
  struct Case {
    const char* name;
    std::string text;
    Pairs pairs;
  };
  // In the captions case the comma makes one pair, by cutting the first URL at "?q=1", while the
  // semicolon makes two and wins. The caption line counts for neither, as "source" is no URL. The
  // quoted target keeps its semicolon, and the blank after the closing quote is dropped.
  const Case cases[] = {
      // A dash in every URL, one comma a line: the CSV routes would cut
      // the URLs at the dashes.
      {"dashes in the URLs",
       "http://a.example/old-page-one,http://a.example/new-page-one\r\n"
       "http://a.example/old-x,http://a.example/new-x\r\n",
       {{"http://a.example/old-page-one", "http://a.example/new-page-one"},
        {"http://a.example/old-x", "http://a.example/new-x"}}},
      {"captions, blanks, quotes and semicolons",
       "\xEF\xBB\xBFsource;target\r\n"
       " http://a.example/?q=1,2 ;\"http://b.example/;x\" \r\n"
       "http://a.example/c;https://c.example/\r\n",
       {{"http://a.example/?q=1,2", "http://b.example/;x"}, {"http://a.example/c", "https://c.example/"}}},
      {"tabs, a relative target and a line without one",
       "http://a.example/dir/old\t/new\nhttp://a.example/x\t../y\nhttp://a.example/none\n",
       {{"http://a.example/dir/old", "http://a.example/new"},
        {"http://a.example/x", "http://a.example/y"},
        {"http://a.example/none", ""}}},
      {"the first of URLs equal ignoring case",
       "http://a.example/A,http://a.example/1\nHTTP://A.EXAMPLE/a,http://a.example/2\n",
       {{"http://a.example/A", "http://a.example/1"}}},
  };
  for (const Case& c : cases) {
    // Names the case in the failure message, as the comparison alone would not tell which map was
    // read.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pairsOf(ExpectedUrls::fromText(c.text)), c.pairs);
  }
  EXPECT_THROW(ExpectedUrls::fromText(""), Error);
}

TEST(ExpectedUrls, OriginsFindTheirExpectedUrlAsTheQueueMatchesUrls) {
  const ExpectedUrls map =
      ExpectedUrls::fromText("http://a.example/Old,http://a.example/New\nhttp://a.example/free\n");
  // Two entries but one expectation: the second line has no second cell and is listed all the
  // same.
  EXPECT_EQ(map.expectationCount(), 1);
  // An assertion rather than an expectation, because the next line dereferences the pointer.
  ASSERT_NE(map.expectedFor("HTTP://A.EXAMPLE/old"), nullptr);
  EXPECT_EQ(*map.expectedFor("HTTP://A.EXAMPLE/old"), "http://a.example/New");
  EXPECT_EQ(map.expectedFor("http://a.example/free"), nullptr) << "listed without an expected URL";
  EXPECT_EQ(map.expectedFor("http://a.example/other"), nullptr);

  struct Case {
    const char* final;
    const char* expected;
    bool reached;
  };
  // Only case and surrounding codes up to 32 are forgiven; a final slash or another scheme makes a
  // different URL.
  const Case cases[] = {
      {"http://a.example/New", "http://a.example/New", true},
      {"HTTP://A.example/new", "http://a.example/NEW", true},
      {"http://a.example/new\r\n", " http://a.example/new", true},
      {"http://a.example/new/", "http://a.example/new", false},
      {"https://a.example/new", "http://a.example/new", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reachesExpected(c.final, c.expected), c.reached) << c.final << " / " << c.expected;
}

TEST(ExpectedUrls, TheMapsUrlsAreTheListWhenNoOtherIsGiven) {
  QTemporaryDir folder;
  QFile file(folder.filePath(QStringLiteral("map.csv")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("url,expected\nhttp://b.example/,http://c.example/\nhttp://a.example/,http://c.example/\n"
             "http://B.example/,http://d.example/\n");
  // Closing writes out what QFile still buffers, so that read finds the whole map.
  file.close();
  const ExpectedUrls map = ExpectedUrls::read(file.fileName());
  UrlQueue queue;
  // The queue starts unsorted and with a foreign URL, so the result shows that the call both
  // empties it and switches the mode: the file lists b before a, the queue gives a first, and the
  // second spelling of b is gone.
  queue.setSorted(false);
  queue.add("http://leftover.example/");
  queueExpectedUrls(map, queue);
  EXPECT_EQ(queueUrls(queue), (std::vector<std::string>{"http://a.example/", "http://b.example/"}));
  // Only the b URL holds that letter. The queue still has both URLs from the call before, so this
  // also shows that each call starts afresh.
  queueExpectedUrls(map, queue, [](std::string_view url) { return url.find('b') != std::string_view::npos; });
  EXPECT_EQ(queueUrls(queue), (std::vector<std::string>{"http://b.example/"}));
  EXPECT_THROW(ExpectedUrls::read(folder.filePath(QStringLiteral("missing.csv"))), Error);
}

}  // namespace
