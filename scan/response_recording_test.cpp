/*
 * Checks the text fallbacks for status and reason, the rows of a redirect chain and the busy slot
 * count, all without a client or a connection. The chain cases build their rows by hand in the
 * order recording needs: the hop's row is committed first, then UpdateChainOrigin adjusts the
 * origin row. queueRedirect depends on that second step, because it reads the chain's redirect
 * count back from the origin row.
 */
#include "scan/response_recording.h"

#include <gtest/gtest.h>

#include "base/line_files.h"


namespace {

TEST(HeaderFallbacks, StatusCodeAndReasonFromTheFirstLine) {
  // Both fallbacks split at single blanks. In "HTTP/1.1  200 OK" the text between the first and
  // second blank is empty, so the status is 0 and the reason starts at "200".
  struct {
    const char* header;
    int status;
    const char* reason;
  } const cases[] = {
      {"HTTP/1.1 200 OK\r\nServer: x\r\n", 200, "OK"},
      {"HTTP/1.0 404 Not Found Here\r\n", 404, "Not Found Here"},
      {"HTTP/1.1 301 \r\n", 301, ""},
      {"ICY 200 OK\n", 200, "OK"},
      {"HTTP/1.1 302 Found\rLocation: /x\r", 302, "Found"},
      // Fewer than two blanks: nothing usable.
      {"HTTP/1.1 200\r\n", 0, ""},
      {"HTTP/1.1\r\nX: a b c\r\n", 0, ""},
      {"", 0, ""},
      {"\r\n", 0, ""},
      // The second word must be all digits and fit 32 bits; the reason is
      // read all the same.
      {"HTTP/1.1 2OO OK\r\n", 0, "OK"},
      {"HTTP/1.1 -200 OK\r\n", 0, "OK"},
      {"HTTP/1.1 2147483647 Big\r\n", 2147483647, "Big"},
      {"HTTP/1.1 2147483648 Too big\r\n", 0, "Too big"},
      {"HTTP/1.1 99999999999999999999 Way\r\n", 0, "Way"},
      {"HTTP/1.1  200 OK\r\n", 0, "200 OK"},
      {"garbage line with words\r\n", 0, "with words"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusCodeFromHeader(c.header), c.status) << c.header;
    EXPECT_EQ(ReasonFromHeader(c.header), c.reason) << c.header;
  }
}

TEST(HeaderFallbacks, HeaderTextEndsEveryLineWithCrLf) {
  // RecordRow joins the received lines so.
  EXPECT_EQ(joinLines({"HTTP/1.1 200 OK", "Server: x"}), "HTTP/1.1 200 OK\r\nServer: x\r\n");
  // With no lines received the text is empty, which the fallbacks read as status 0 and no reason.
  EXPECT_EQ(joinLines({}), "");
}

// Rows as a scan records them: an origin row, then hop rows of its chain.
class ChainTest : public ::testing::Test {
 protected:
  int addRow(const std::string& url, int chainId, bool isRedirect) {
    // The row count before the commit is the new row's index.
    const int index = rows.RowCount();
    trow& row = rows.nextRow();
    row.url = url;
    row.chainId = chainId;
    row.isRedirect = isRedirect;
    row.finalUrl = kOriginalUrl;
    rows.commitRow();
    return index;
  }
  // Records a hop the way the controller does: its row, then the origin.
  void addHop(const std::string& url, int chainId) {
    // The hop's row has to be there first: the loop test compares the chain's rows, so a revisit
    // not yet recorded would go unnoticed.
    addRow(url, chainId, true);
    const int origin = UpdateChainOrigin(rows, chainId, url);
    EXPECT_EQ(origin, rows.originRow(chainId));
    if (origin >= 0) ++originUpdates;
  }

  ResultRows rows;
  int originUpdates = 0;
};

TEST_F(ChainTest, OriginFollowsItsHopsAndCountsThem) {
  const int origin = addRow("http://a/", 4, false);
  // A row of another chain sits between origin and hops, so the origin must be found by chain id,
  // not by position.
  addRow("http://other/", 5, false);
  addHop("http://b/", 4);
  EXPECT_EQ(rows[origin].redirects, "1 ");
  addHop("http://c/", 4);
  addHop("http://d/", 4);
  EXPECT_EQ(rows[origin].finalUrl, "http://d/");
  EXPECT_EQ(rows[origin].redirects, "3 ");
  EXPECT_EQ(ChainRedirects(rows, 4), 3);
  EXPECT_EQ(ChainRedirects(rows, 5), 0);
  EXPECT_EQ(rows[1].redirects, "0");
  for (int hop = 2; hop < 5; ++hop) EXPECT_EQ(rows[hop].redirects, "0");
  EXPECT_EQ(originUpdates, 3);
}

TEST_F(ChainTest, RevisitedUrlMarksLoopOnceIgnoringCase) {
  const int origin = addRow("http://a/x", 1, false);
  addHop("http://b/", 1);
  EXPECT_EQ(rows[origin].redirects, "1 ");
  // Ignoring case this is the origin's URL again: three rows but two distinct URLs, hence the
  // mark.
  addHop("HTTP://A/X", 1);
  EXPECT_EQ(rows[origin].redirects, "2  Loop");
  // Another repeat raises the count but must not add a second mark.
  addHop("http://b/", 1);
  EXPECT_EQ(rows[origin].redirects, "3  Loop");
  EXPECT_EQ(ChainRedirects(rows, 1), 3);
  EXPECT_EQ(rows[origin].finalUrl, "http://b/");
}

TEST_F(ChainTest, UnknownChainChangesNothing) {
  const int origin = addRow("http://a/", 1, false);
  EXPECT_EQ(UpdateChainOrigin(rows, 9, "http://z/"), -1);
  EXPECT_EQ(rows[origin].redirects, "0");
  EXPECT_EQ(rows[origin].finalUrl, kOriginalUrl);
}

TEST_F(ChainTest, RedirectQueuedAtFrontBelowMaxRedirections) {
  addRow("http://a/", 3, false);
  UrlQueue queue;
  queue.setSorted(false);
  queue.add("http://waiting/");
  trequest slot;
  slot.chainId = 3;
  slot.location = "http://b/";
  queueRedirect(queue, rows, slot, 1);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.entries().front(), (QueueEntry{"http://b/", 3, true}));

  addHop("http://b/", 3);  // the count reaches 1: no further hop
  slot.location = "http://c/";
  // The count of 1 is not below the limit of 1, so nothing is queued; with a limit of 2 below, the
  // same hop goes in.
  queueRedirect(queue, rows, slot, 1);
  EXPECT_EQ(queue.size(), 2u);
  queueRedirect(queue, rows, slot, 2);
  EXPECT_EQ(queue.entries().front(), (QueueEntry{"http://c/", 3, true}));
}

}  // namespace

TEST(RequestSlotRecords, BusySlotCountCountsTheActiveOnesOfAll200) {
  RequestSlots all;
  EXPECT_EQ(BusySlotCount(all), 0);
  // The first and last slot are set, so a loop that misses either end gives 1.
  all[1].active = true;
  all[200].active = true;
  EXPECT_EQ(BusySlotCount(all), 2);
}
