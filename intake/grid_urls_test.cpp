/*
 * Four rows and a display order that differs from theirs are gathered under each combination of
 * the two conditions, first into a plain list, then into a queue.
 */
#include "intake/grid_urls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/queue_urls.h"

namespace {

using Urls = std::vector<std::string>;

class GridUrls : public ::testing::Test {
 protected:
  GridUrls() {
    for (const char* url : {"http://a.example/", "http://b.example/", "HTTP://A.EXAMPLE/", "http://c.example/"}) {
      // Rows get their numbers from this order, 0 to 3, and m_lines refers to them.
      m_rows.nextRow().url = url;
      m_rows.commitRow();
    }
  }

  ResultRows m_rows;
  // Display order differs from row order; row 1 is hidden by the filter.
  const std::vector<GridLine> m_lines = {
      {3, true, true}, {1, false, true}, {0, true, false}, {2, true, true}};
};

TEST_F(GridUrls, PlainListKeepsDisplayOrderAndDuplicates) {
  // The old entry must vanish, as each call empties the list first.
  Urls urls = {"stale"};
  CollectGridUrls(m_lines, m_rows, false, false, urls);
  EXPECT_EQ(urls, (Urls{"http://c.example/", "http://b.example/", "http://a.example/", "HTTP://A.EXAMPLE/"}));
  CollectGridUrls(m_lines, m_rows, true, false, urls);
  EXPECT_EQ(urls, (Urls{"http://c.example/", "http://a.example/", "HTTP://A.EXAMPLE/"}));
  CollectGridUrls(m_lines, m_rows, true, true, urls);
  EXPECT_EQ(urls, (Urls{"http://c.example/", "HTTP://A.EXAMPLE/"}));
  CollectGridUrls(m_lines, m_rows, false, true, urls);
  EXPECT_EQ(urls, (Urls{"http://c.example/", "http://b.example/", "HTTP://A.EXAMPLE/"}));
}

TEST_F(GridUrls, SortedQueueKeepsTheFirstFormOnce) {
  UrlQueue queue;
  queue.add("http://stale.example/");
  // The visible lines are rows 3, 0 and 2. Rows 0 and 2 are equal ignoring case, and row 0 is
  // displayed first, so its lower-case form stays.
  CollectGridUrls(m_lines, m_rows, true, false, queue);
  EXPECT_EQ(queueUrls(queue), (Urls{"http://a.example/", "http://c.example/"}));
}

}  // namespace
