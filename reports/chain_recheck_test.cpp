#include "reports/chain_recheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/url_queue.h"

namespace {

// A row as a scan records it: a status line makes a response; no header is
// a request that failed (or, with the timeout reason, timed out).
trow Row(const std::string& url, int chainId, int status, bool isRedirect = false, const std::string& redirects = "0") {
  trow row;
  row.url = url;
  row.chainId = chainId;
  row.statusCode = status;
  row.isRedirect = isRedirect;
  row.redirects = redirects;
  row.finalUrl = "Original";
  if (status > 0) row.header = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  return row;
}

trow Failed(const std::string& url, int chainId, bool timedOut = false) {
  trow row = Row(url, chainId, 404);  // a failed request is recorded as 404 without a header
  row.header.clear();
  row.reason = timedOut ? kTimeoutReason : "Connection refused";
  return row;
}

void Add(ResultRows& rows, const std::vector<trow>& add) {
  for (const trow& row : add) {
    rows.nextRow() = row;
    rows.commitRow();
  }
}

// url, chain id and status of each row, in row order.
std::vector<std::string> Listing(const ResultRows& rows) {
  std::vector<std::string> listing;
  for (int row = 0; row < rows.RowCount(); ++row)
    listing.push_back(rows[row].url + " #" + std::to_string(rows[row].chainId) + " " +
                      std::to_string(rows[row].statusCode) + (rows[row].isRedirect ? " hop" : ""));
  return listing;
}

}  // namespace

TEST(ChainRecheck, TheFinalResultDecidesWhichOriginsAreCheckedAgain) {
  struct Case {
    const char* name;
    std::vector<trow> chain;
    bool failed;
    bool failedWith429;
  };
  const Case cases[] = {
      {"200", {Row("http://h/a", 1, 200)}, false, false},
      {"404", {Row("http://h/a", 1, 404)}, false, false},
      {"503", {Row("http://h/a", 1, 503)}, true, true},
      {"429", {Row("http://h/a", 1, 429)}, false, true},
      {"refused", {Failed("http://h/a", 1)}, true, true},
      {"timed out", {Failed("http://h/a", 1, true)}, true, true},
      {"redirect to a 500", {Row("http://h/a", 1, 301, false, "1 "), Row("http://h/b", 1, 500, true)}, true, true},
      {"redirect to a 200 from a 503 origin", {Row("http://h/a", 1, 503, false, "1 "), Row("http://h/b", 1, 200, true)},
       false, false},
      {"hop that failed", {Row("http://h/a", 1, 302, false, "1 "), Failed("http://h/b", 1)}, true, true},
      {"loop", {Row("http://h/a", 1, 301, false, "2  Loop"), Row("http://h/b", 1, 503, true), Row("http://h/a", 1, 301, true)},
       false, false},
  };
  for (const Case& c : cases) {
    ResultRows rows;
    Add(rows, c.chain);
    EXPECT_EQ(failedForRecheck(rows, 0, false), c.failed) << c.name;
    EXPECT_EQ(failedForRecheck(rows, 0, true), c.failedWith429) << c.name;
  }
}

TEST(ChainRecheck, FailedOriginsAndTheOriginsOfSelectedRows) {
  ResultRows rows;
  Add(rows, {Row("http://h/ok", 1, 200), Row("http://h/r", 2, 301, false, "1 "), Failed("http://h/down", 3),
             Row("http://h/r2", 2, 503, true), Row("http://h/slow", 4, 429)});
  EXPECT_EQ(failedOrigins(rows, false), (std::vector<int>{1, 2}));
  EXPECT_EQ(failedOrigins(rows, true), (std::vector<int>{1, 2, 4}));
  // A hop stands for its chain's origin; each origin once, in row order;
  // indexes out of range are ignored.
  EXPECT_EQ(originsOfRows(rows, {4, 3, 1, 0, 9, -1}), (std::vector<int>{0, 1, 4}));
}

TEST(ChainRecheck, NewChainsTakeTheOldOnesPlacesAndEveryOtherRowStays) {
  // Chains interleaved as a scan records them: 2's hops come after 3's origin.
  ResultRows rows;
  Add(rows, {Row("http://h/ok", 1, 200), Row("http://h/r", 2, 301, false, "2 "), Failed("http://h/down", 3),
             Row("http://h/r1", 2, 302, true), Row("http://H/Late", 4, 503), Row("http://h/r2", 2, 500, true),
             Row("http://h/ok2", 5, 200)});
  RowTlsFacts facts;
  facts.facts.protocol = "TLSv1.3";
  rows.at(0).tls = rows.keepTlsFacts(facts);
  rows.setTlsFactsTaken(true);

  ChainRecheck recheck;
  UrlQueue queue;
  queue.add("http://stale/");  // what an earlier scan left in the queue goes
  ASSERT_EQ(recheck.begin(rows, failedOrigins(rows, false), queue), 3);
  EXPECT_TRUE(recheck.active());
  EXPECT_EQ(rows.RowCount(), 0);  // taken aside: the scan starts on empty rows
  std::vector<std::string> queued;
  for (const QueueEntry& entry : queue.entries()) queued.push_back(entry.url);
  EXPECT_EQ(queued, (std::vector<std::string>{"http://h/down", "http://H/Late", "http://h/r"}));

  // What the re-check recorded, in its own order and chain ids: /r now lands
  // after one hop, /down answers, the scan was aborted before /late.
  Add(rows, {Row("http://h/down", 1, 200), Row("http://h/r", 2, 301, false, "1 "), Row("http://h/r9", 2, 200, true)});

  EXPECT_EQ(recheck.finish(rows), 2);
  EXPECT_FALSE(recheck.active());
  EXPECT_EQ(Listing(rows), (std::vector<std::string>{"http://h/ok #1 200", "http://h/r #2 301", "http://h/r9 #2 200 hop",
                                                     "http://h/down #3 200", "http://H/Late #4 503",
                                                     "http://h/ok2 #5 200"}));
  EXPECT_EQ(rows.chainRows(2), (std::vector<int>{1, 2}));
  EXPECT_EQ(rows.originRow(3), 3);
  // TLS facts belong to the rows that hold them: the copy points into its own.
  ASSERT_NE(rows[0].tls, nullptr);
  EXPECT_EQ(rows[0].tls->facts.protocol, "TLSv1.3");
  EXPECT_TRUE(rows.tlsFactsTaken());
}

TEST(ChainRecheck, NothingToCheckLeavesTheRowsWhereTheyWere) {
  ResultRows rows;
  // Two origin rows sharing one id (a hand-made report) cannot be told apart.
  Add(rows, {Failed("http://h/a", 7), Failed("http://h/b", 7), Row("http://h/c", 8, 200)});
  ChainRecheck recheck;
  UrlQueue queue;
  EXPECT_EQ(recheck.begin(rows, failedOrigins(rows, false), queue), 0);
  EXPECT_FALSE(recheck.active());
  EXPECT_EQ(rows.RowCount(), 3);
  EXPECT_EQ(recheck.finish(rows), 0);
  EXPECT_EQ(rows.RowCount(), 3);
}
