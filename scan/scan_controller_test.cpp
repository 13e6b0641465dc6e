/*
 * Runs a real ScanController against HTTP servers on the local machine and compares three records
 * of each scan: the rows in data, the events kept by view, and the requests the servers received.
 * A test scripts its routes, changes settings, calls startScan, which fills the first slots before
 * it returns, and then turns the event loop until the scan ends or a wanted state shows. The
 * options are read when a scan starts, so a setting must be in place before startScan. The choice
 * of clock must come even earlier, before the first use of controller(). Tests that run several
 * scans reuse one controller while the server's request log keeps growing, so they compare against
 * counts taken before each scan.
 */
#include "scan/scan_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "base/cell_text.h"
#include "testing/recording_scan_events.h"
#include "scan/response_recording.h"
#include "base/text_utils.h"
#include "settings/settings.h"
#include "testing/fixture_server.h"
#include "testing/manual_clock.h"
#include "testing/proxy_servers.h"
#include "testing/test_ca.h"
#include "testing/wait_for.h"

namespace {

// Tests compare the whole list of messages with these texts, so a message announced twice fails as
// surely as a missing one.
constexpr const char* kFinished = "Trelvo has finished!";
constexpr const char* kAborted = "Trelvo has aborted scan!";

// Adds the line end after the status line and the blank line that closes the header, so fields
// must bring a line end for each of its own lines. For example, "HTTP/1.1 200 OK" with
// "Content-Length: 0\r\n" gives the status line, the one field and the empty line. A field without
// its line end would run into the blank line and leave the header open.
QByteArray response(const std::string& statusLine, const std::string& fields = "") {
  return QByteArray::fromStdString(statusLine + "\r\n" + fields + "\r\n");
}

// The location goes into the header exactly as given, so the same helper serves for absolute,
// relative and foreign-scheme targets. No Content-Length is added; a test that needs the
// connection kept builds its redirect with kept() instead.
QByteArray redirect(const std::string& location) {
  return response("HTTP/1.1 301 Moved Permanently", "Location: " + location + "\r\n");
}

// A controller over its own records, an events recorder and a local server.
class ScanTest : public ::testing::Test {
 protected:
  // A path without a route of its own gets this empty 200, which is why tests scan paths such as
  // /x or use /next as a landing place without scripting them. A failed assertion here makes
  // GoogleTest skip the test's body.
  void SetUp() override {
    server.setDefaultResponse(ScriptedResponse::send(response("HTTP/1.1 200 OK", "Content-Length: 0\r\n")));
    ASSERT_TRUE(server.start());
  }

  // The controller is made at the first call and not in SetUp, because the timers are chosen in
  // its constructor: manualClock set after this call has no effect. The options function reads
  // settings anew whenever it is asked, so a test can change them between two scans of the same
  // controller.
  ScanController& controller() {
    if (!m_controller)
      m_controller = std::make_unique<ScanController>(data, [this] { return scanOptionsFrom(settings); }, view,
                                                      nullptr, manualClock ? static_cast<WakeTimers&>(clock)
                                                                           : steadyWakeTimers());
    return *m_controller;
  }

  // Fills the queue as URL intake does and starts the scan.
  void startScan(const std::vector<std::string>& urls) {
    // RunScan shuffles the queue, so the order of urls says nothing about the order of requests or
    // rows; a test that depends on order scans one URL or looks rows up by URL. RunScan dispatches
    // before it returns, while answers need the event loop, so a test can look at the slots or
    // move the clock in between.
    data.urlQueue.clear();
    data.urlQueue.setSorted(true);
    for (const std::string& url : urls) data.urlQueue.add(url);
    controller().RunScan();
  }

  // Runs the event loop until the scan has completed or been aborted.
  bool waitForEnd(int timeoutMs = 20000) {
    // Gives false when the time runs out, so callers must check it before they read the rows. It
    // is satisfied by completion and abort alike; a test that cares which one came checks the
    // messages or outcomes as well.
    return waitFor([this] { return !controller().running(); }, timeoutMs);
  }

  // Counts exact matches of the request target, query included, over all scans the test has run so
  // far. "/quiet" and "/quiet?2" are therefore counted apart.
  int requestsFor(const QByteArray& target) const {
    return static_cast<int>(std::count_if(server.requests().begin(), server.requests().end(),
                                          [&](const ReceivedRequest& r) { return r.target == target; }));
  }

  // The filled rows, in recording order.
  std::vector<trow> rows() const {
    // The rows are copied, so a vector taken here keeps its entries when the next startScan
    // empties the table.
    std::vector<trow> filled;
    for (int i = 0; i < data.resultRows.RowCount(); ++i) filled.push_back(data.resultRows[i]);
    return filled;
  }

  ScanData data;
  Settings settings;
  RecordingScanEvents view;
  // Set before the controller is made: it times requests by clock, which
  // moves only when the test moves it.
  bool manualClock = false;
  ManualClock clock;
  FixtureServer server;

 private:
  // Declared last so that it is destroyed first: the controller holds references to data, view and
  // the clock, and its options function reads settings through this. Moving it above any of them
  // would let its destructor run after they are gone.
  std::unique_ptr<ScanController> m_controller;
};

// The promised length is 1234 while four bytes of body are sent, so the size in the row can only
// come from the header. The byte 0 is joined on as a QByteArray of its own, because a string
// literal holding it would end there when converted and the rest of the response would be lost.
TEST_F(ScanTest, RecordsTheResponseFieldsOfOneRequest) {
  server.route("/dir/page.html?x=1",
               ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Type: Text/HTML\r\nContent-Length: 1234\r\n"
                                      "X-Odd: a" + QByteArray(1, '\0') + "b\r\n\r\nbody"));
  const std::string url = server.url("/dir/page.html?x=1");
  startScan({url});
  ASSERT_TRUE(waitForEnd());

  ASSERT_EQ(data.resultRows.RowCount(), 1);
  const trow& row = data.resultRows[0];
  EXPECT_EQ(row.url, url);
  EXPECT_EQ(row.statusCode, 200);
  EXPECT_EQ(row.reason, "OK");
  EXPECT_EQ(row.contentType, "text/html");
  EXPECT_EQ(row.size, 1234);
  EXPECT_EQ(row.finalUrl, "Original");
  EXPECT_EQ(row.nextUrl, "");
  EXPECT_EQ(row.redirects, "0");
  EXPECT_EQ(row.host, "127.0.0.1");
  EXPECT_EQ(row.document, "page.html");
  EXPECT_EQ(row.protocol, "http");
  EXPECT_EQ(row.chainId, 1);
  EXPECT_FALSE(row.isRedirect);
  // The header is cut before its byte 0.
  EXPECT_EQ(row.header, "HTTP/1.1 200 OK\r\nContent-Type: Text/HTML\r\nContent-Length: 1234\r\nX-Odd: a");
  EXPECT_GE(row.responseTime, 0.0);
  EXPECT_LT(row.responseTime, 20.0);
  // The map goes from a row's index to whether the filter shows it, so this says row 0 got one
  // visible line in the results grid and no other row did.
  EXPECT_EQ(view.lines, (std::map<int, bool>{{0, true}}));
}

// 3000000000 is above 2147483647, the largest signed 32-bit value, so one narrow integer on the
// way from the header to the row or to the grid's text would turn it negative. Both the stored
// number and the text of the cell are checked for that reason.
TEST_F(ScanTest, ContentLengthBeyondThirtyTwoBitsKeepsItsValue) {
  server.route("/big.iso", ScriptedResponse::send(response("HTTP/1.1 200 OK", "Content-Length: 3000000000\r\n")));
  startScan({server.url("/big.iso")});
  ASSERT_TRUE(waitForEnd());
  ASSERT_EQ(data.resultRows.RowCount(), 1);
  EXPECT_EQ(data.resultRows[0].size, 3000000000);
  EXPECT_EQ(CellText(GridKind::Results, data.resultRows[0], 5), "3000000000");
}

// Each response tests a different reading of Location: two lines of which the second counts, an
// absolute URL, a field name in capitals on a 200, and a Content-Location that must end the chain.
// The 200 from /c shows that a Location is followed whatever the status, and its "d?q=1" is
// resolved against /c to /d?q=1.
TEST_F(ScanTest, ThreeHopChainIsFollowedBySlotOne) {
  // The last Location line wins; Content-Location is no Location.
  server.route("/a", ScriptedResponse::send(response("HTTP/1.1 302 Found",
                                                     "Location: /wrong\r\nLocation: /b\r\n")));
  server.route("/b", ScriptedResponse::send(redirect(server.url("/c"))));
  server.route("/c", ScriptedResponse::send(response("HTTP/1.1 200 OK", "LOCATION: d?q=1\r\n")));
  server.route("/d?q=1", ScriptedResponse::send(response("HTTP/1.1 200 OK", "Content-Location: /e\r\n")));
  view.hiddenRow = 0;
  startScan({server.url("/a")});
  // The single URL is in slot 1 before the event loop has run, so its origin can be seen here
  // although later hops will replace it in the slot.
  EXPECT_EQ(controller().requestSlots()[1].url, server.url("/a"));
  ASSERT_TRUE(waitForEnd());

  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 4u);
  const std::string a = server.url("/a"), b = server.url("/b"), c = server.url("/c"), d = server.url("/d?q=1");
  EXPECT_EQ(r[0].url, a);
  EXPECT_EQ(r[0].nextUrl, b);  // relative, keeping the port
  EXPECT_EQ(r[0].finalUrl, d);
  // The number is followed by a space even without a loop; a loop adds its mark after that, as in
  // "4  Loop". Comparing with "3" would fail.
  EXPECT_EQ(r[0].redirects, "3 ");
  EXPECT_FALSE(r[0].isRedirect);
  const std::string hops[] = {b, c, d};
  const std::string next[] = {c, d, ""};
  // A hop's own row knows just one step: its finalUrl is the next URL, or "Original" for the last
  // one, and its redirects stay "0". The chain's total and its end are kept in the origin row,
  // which is changed again as each hop is recorded.
  for (int k = 0; k < 3; ++k) {
    const trow& hop = r[static_cast<size_t>(k + 1)];
    EXPECT_EQ(hop.url, hops[k]);
    EXPECT_EQ(hop.nextUrl, next[k]);
    EXPECT_EQ(hop.finalUrl, next[k].empty() ? "Original" : next[k]);
    EXPECT_EQ(hop.redirects, "0");
    EXPECT_TRUE(hop.isRedirect);
    EXPECT_EQ(hop.chainId, r[0].chainId);
  }
  EXPECT_EQ(requestsFor("/wrong"), 0);
  EXPECT_EQ(requestsFor("/e"), 0);
  // Only the origin row has a results-grid line, here hidden by the filter.
  EXPECT_EQ(view.lines, (std::map<int, bool>{{0, false}}));
  EXPECT_EQ(view.repaints, 3);  // once per hop, for the origin's new final URL
  EXPECT_EQ(data.RedirectCount, 3);
  EXPECT_EQ(view.urlsPanel, "URLs: 1  Redirects: 3");
  EXPECT_EQ(view.finishedPanel, "Finished: 1");
  EXPECT_EQ(view.statusPanel, "Status: Completed");
}

// A hop is announced in two steps, first its own row and then the change it made to the origin
// row, so a listener that reads the origin at the second event sees the new count. With two hops
// that gives row a, row b, origin with "1 ", row c, origin with "2 ".
TEST_F(ScanTest, EventsAnnounceEveryRowTheOriginsTheCountsAndTheEnd) {
  server.route("/a", ScriptedResponse::send(redirect("/b")));
  server.route("/b", ScriptedResponse::send(redirect("/c")));
  // What the events said, with the row's URL, in order.
  std::vector<std::string> events;
  std::vector<ScanOutcome> outcomes;
  view.onRowRecorded = [&](int row, bool isOrigin) {
    EXPECT_LT(row, data.resultRows.RowCount());
    EXPECT_EQ(isOrigin, !data.resultRows[row].isRedirect);
    events.push_back("row " + data.resultRows[row].url);
  };
  view.onOriginRowChanged = [&](int row) {
    events.push_back("origin " + data.resultRows[row].url + " " + data.resultRows[row].redirects);
  };
  view.onScanEnded = [&](ScanOutcome outcome) {
    outcomes.push_back(outcome);
    // This end has just been added to outcomes, so equal sizes mean its message was recorded
    // before the event came. If the event came first, messages would be one short here.
    EXPECT_EQ(view.messages.size(), outcomes.size()) << "the message comes first";
  };
  settings.StreamCount = 1;
  startScan({server.url("/a")});
  ASSERT_TRUE(waitForEnd());

  const std::string a = server.url("/a"), b = server.url("/b"), c = server.url("/c");
  EXPECT_EQ(events, (std::vector<std::string>{"row " + a, "row " + b, "origin " + a + " 1 ", "row " + c,
                                              "origin " + a + " 2 "}));
  EXPECT_EQ(outcomes, std::vector<ScanOutcome>{ScanOutcome::Completed});
  EXPECT_EQ(view.countsHistory.size(), view.statusHistory.size());
  const ScanCounts counts = controller().counts();
  EXPECT_EQ(view.countsHistory.back().statusText, counts.statusText);
  EXPECT_EQ(counts.totalUrls, 1);
  EXPECT_EQ(counts.redirects, 2);
  EXPECT_EQ(counts.finished, 1);
  EXPECT_EQ(counts.streamsLeft, -1);
  EXPECT_EQ(counts.statusText, "Completed");

  // An abort is announced with its own outcome.
  server.route("/quiet", ScriptedResponse::silent());
  // The abort follows before the event loop has run, so no answer can have come in and the scan
  // ends inside the call. The outcomes are therefore complete right after it, without a wait.
  startScan({server.url("/quiet")});
  controller().AbortScan();
  EXPECT_EQ(outcomes, (std::vector<ScanOutcome>{ScanOutcome::Completed, ScanOutcome::Aborted}));
  EXPECT_EQ(controller().counts().statusText, "Aborted by user");
  EXPECT_EQ(controller().counts().streamsLeft, -1);
}

// The byte and the "7" are joined from two strings, because a hex escape takes all the hex digits
// that follow it: "\x017" in one literal would be the single byte 0x17. The plain URL beside it
// shows that both count as origins, with two finished URLs and no redirect.
TEST_F(ScanTest, UrlHoldingByteOneIsCheckedAsAnOriginUrl) {
  // A hop's chain id travels beside its URL, so this is no hop of chain 7.
  const std::string odd = server.url(std::string("/odd\x01") + "7");
  startScan({odd, server.url("/plain")});
  ASSERT_TRUE(waitForEnd());

  ASSERT_EQ(data.resultRows.RowCount(), 2);
  std::set<std::string> urls;
  for (const trow& row : rows()) {
    urls.insert(row.url);
    EXPECT_FALSE(row.isRedirect) << row.url;
  }
  EXPECT_EQ(urls, (std::set<std::string>{odd, server.url("/plain")}));
  EXPECT_EQ(view.lines.size(), 2u);
  EXPECT_EQ(view.finishedPanel, "Finished: 2");
  EXPECT_EQ(view.urlsPanel, "URLs: 2  Redirects: 0");
}

// The Location holds "://" but starts with a slash, so it is relative. Taking any text with a
// scheme somewhere in it for an absolute URL would request the wrong target; here the query must
// reach the server unchanged.
TEST_F(ScanTest, RelativeLocationWithAnUrlInItsQueryIsFollowed) {
  server.route("/app", ScriptedResponse::send(redirect("/login?next=https://x.example/")));
  server.route("/login?next=https://x.example/", ScriptedResponse::send(response("HTTP/1.1 200 OK")));
  startScan({server.url("/app")});
  ASSERT_TRUE(waitForEnd());

  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].url, server.url("/login?next=https://x.example/"));
  EXPECT_EQ(r[1].statusCode, 200);
  EXPECT_EQ(r[0].finalUrl, r[1].url);
  EXPECT_EQ(requestsFor("/login?next=https://x.example/"), 1);
}

// The filter throws in the middle of recording, after the answer has come and before the slot is
// free. The test asks that the row, its event, the redirect step and the refill still happen, and
// that the exception ends as an announced error and does not unwind through the event loop. With
// one stream, a slot left busy would stop the scan for good.
TEST_F(ScanTest, AnErrorWhileRecordingEndsTheRequestAndTheScanGoesOn) {
  // The window's filter throws for every origin row it is asked about.
  view.filterThrows = true;
  settings.StreamCount = 1;
  int announced = 0;
  view.onRowRecorded = [&](int, bool) { ++announced; };
  server.route("/r", ScriptedResponse::send(redirect("/landing")));
  startScan({server.url("/r"), server.url("/x"), server.url("/y")});
  ASSERT_TRUE(waitForEnd());

  EXPECT_EQ(data.resultRows.RowCount(), 4);  // three origins and the hop
  EXPECT_EQ(announced, 4);
  EXPECT_EQ(requestsFor("/landing"), 1);     // the chain went on
  // Three errors for four rows: the filter is asked about the three origins and not about the hop,
  // which has no line in the results grid.
  EXPECT_EQ(view.errors, std::vector<std::string>(3, "'abc' is not a valid integer value"));
  EXPECT_EQ(view.messages, std::vector<std::string>{kFinished});
  EXPECT_EQ(view.finishedPanel, "Finished: 3");
  EXPECT_EQ(view.urlsPanel, "URLs: 3  Redirects: 1");
  EXPECT_EQ(BusySlotCount(controller().requestSlots()), 0);
}

// The first cut puts the origin back into the queue and the second records it with the timeout
// reason. Without that end, a server that never answers would be queued again at each period and
// the scan would not finish.
TEST_F(ScanTest, OriginCutOffTwiceByAbortAndContinueIsRecordedAndTheScanEnds) {
  // The longest timeout leaves the silent server to "abort and continue".
  settings.ConnectionTimeout = 180;
  server.route("/never", ScriptedResponse::silent());
  // The period is read at a scan's start, so it is set before startScan. At 300 ms the two cuts
  // come within about a second, far below the 180 seconds of the timeout, which therefore plays no
  // part.
  controller().setAbortAndContinuePeriod(300);
  startScan({server.url("/never"), server.url("/ok")});
  ASSERT_TRUE(waitForEnd());

  EXPECT_EQ(requestsFor("/never"), 2);  // tried again once
  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 2u);
  int neverRows = 0;
  for (const trow& row : r) {
    if (row.url != server.url("/never")) continue;
    ++neverRows;
    EXPECT_EQ(row.reason, "Connection TimeOut (set in Options)");
    EXPECT_EQ(row.statusCode, 0);
    EXPECT_EQ(row.finalUrl, "Original");
  }
  EXPECT_EQ(neverRows, 1);
  EXPECT_EQ(view.finishedPanel, "Finished: 2");
  EXPECT_EQ(view.messages, std::vector<std::string>{kFinished});
}

// A header's odd shapes as the row records them: the fields it reads, its
// raw header, and whether its Location is followed (to /next) or not (from
// /not-followed or the like).
TEST_F(ScanTest, RowHoldsTheFinalResponseAsItWasMeant) {
  struct Case {
    const char* name;
    QByteArray bytes;  // sent, then the connection closes
    int status;
    std::int64_t size;
    std::string type;
    bool followed;  // the Location /next was followed
    std::string header;
  };
  // The Location in the 103 answer must not be followed, and the row's header begins at the 302.
  // In the second case the header never reached its blank line, so the half-received Location is
  // kept in the raw text but leads nowhere. In the third, a line starting with a blank continues
  // the one before: " Content-Length: 777" belongs to X-Note, so the size stays -1, while Location
  // gets its value from its second line.
  const std::vector<Case> cases = {
      {"interim answers before the final one",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLocation: /not-followed\r\n\r\n"
       "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n",
       302, 5, "text/html", true,
       "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Type: text/html\r\nContent-Length: 5\r\n"},
      {"closed in the middle of the Location line",
       "HTTP/1.1 302 Found\r\nContent-Type: text/html\r\nLocation: http://127.0.0.1:4", 302, -1, "text/html",
       false, "HTTP/1.1 302 Found\r\nContent-Type: text/html\r\nLocation: http://127.0.0.1:4\r\n"},
      {"folded lines", "HTTP/1.1 302 Found\r\nX-Note: a\r\n Content-Length: 777\r\nLocation:\r\n\t/next\r\n\r\n", 302,
       -1, "", true, "HTTP/1.1 302 Found\r\nX-Note: a\r\n Content-Length: 777\r\nLocation:\r\n\t/next\r\n"},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    // Each case has a target of its own, /case0, /case1 and so on, because the routes of earlier
    // cases stay in the same server.
    const std::string target = "/case" + std::to_string(k);
    server.route(QByteArray::fromStdString(target), ScriptedResponse::send(c.bytes));
    startScan({server.url(target)});
    ASSERT_TRUE(waitForEnd());
    const std::vector<trow> r = rows();
    ASSERT_EQ(r.size(), c.followed ? 2u : 1u);
    EXPECT_EQ(r[0].statusCode, c.status);
    EXPECT_EQ(r[0].size, c.size);
    EXPECT_EQ(r[0].contentType, c.type);
    EXPECT_EQ(r[0].nextUrl, c.followed ? server.url("/next") : "");
    EXPECT_EQ(r[0].header, c.header);
  }
  EXPECT_EQ(requestsFor("/not-followed"), 0);
}

// The header is bounded in two ways, and each case passes one bound alone. 20000 lines of four
// bytes are 80000 bytes, far below 1 MiB but above 16384 lines; the endless line is a single line
// of up to 8 MiB. The Content-Length after the many lines lies beyond the cut, so the size must be
// -1, while the status line at the start is still recorded.
TEST_F(ScanTest, AHeaderCutAtItsCapSaysSoInItsLastLine) {
  QByteArray manyLines = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 20000; ++i) manyLines += "a:\r\n";
  server.route("/many-lines", ScriptedResponse::send(manyLines + "Content-Length: 5\r\n\r\n"));
  server.route("/endless-line", ScriptedResponse::sendLargeBody("HTTP/1.1 200 OK\r\nX-Endless: ", 8 * 1024 * 1024));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/many-lines", "\r\na:\r\n[header cut here: over 16384 lines]\r\n"},
      {"/endless-line", "xx\r\n[header cut here: over 1 MiB]\r\n"},
  };
  for (const auto& [target, end] : cases) {
    SCOPED_TRACE(target);
    startScan({server.url(target)});
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(data.resultRows.RowCount(), 1);
    const trow& row = data.resultRows[0];
    EXPECT_EQ(row.statusCode, 200);
    EXPECT_EQ(row.size, -1);
    // The sizes are unsigned, so with a header shorter than the expected end the subtraction below
    // would wrap round to a huge start and substr would throw. The assertion ends the test before
    // that.
    ASSERT_GT(row.header.size(), end.size());
    EXPECT_EQ(row.header.substr(row.header.size() - end.size()), end);
  }
}

// 15000 lines stay below the header's cap of 16384, and at no more than 31 bytes each they come to
// under half a MiB, so the header is not cut and the last line does arrive. That line, "right", is
// resolved against /dir/flood and gives /dir/right; the request's long query is dropped. Two
// requests in all show that no other Location was tried.
TEST_F(ScanTest, OnlyTheLastOfManyLocationLinesIsFollowed) {
  std::string fields;
  for (int k = 0; k < 15000; ++k) fields += "Location: /wrong/" + std::to_string(k) + "?x=../y\r\n";
  fields += "Location: right\r\n";
  // A long request URL: resolving every line against it would cost seconds.
  const std::string target = "/dir/flood?" + std::string(30000, 'q');
  server.route(QByteArray::fromStdString(target), ScriptedResponse::send(response("HTTP/1.1 302 Found", fields)));
  startScan({server.url(target)});
  ASSERT_TRUE(waitForEnd());

  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].nextUrl, server.url("/dir/right"));
  EXPECT_EQ(r[1].url, server.url("/dir/right"));
  EXPECT_EQ(requestsFor("/dir/right"), 1);
  EXPECT_EQ(server.requests().size(), 2u);
}

// The chain runs /a, /B, /a, /B, /a: one origin and four hops. The return to a URL already seen
// marks the loop but does not end the chain, which goes on until MaxRedirections; the four hops
// are all requested and recorded.
TEST_F(ScanTest, LoopIsMarkedAndStoppedAtMaxRedirections) {
  settings.MaxRedirections = 4;
  server.route("/a", ScriptedResponse::send(redirect("/B")));
  server.route("/B", ScriptedResponse::send(redirect("/a")));
  startScan({server.url("/a")});
  ASSERT_TRUE(waitForEnd());

  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 5u);  // the origin and MaxRedirections hops
  EXPECT_EQ(r[0].redirects, "4  Loop");
  EXPECT_EQ(r[0].finalUrl, server.url("/a"));
  // The last hop's Location is recorded but not followed.
  EXPECT_EQ(r[4].url, server.url("/a"));
  EXPECT_EQ(r[4].nextUrl, server.url("/B"));
  EXPECT_EQ(server.requests().size(), 5u);
  EXPECT_EQ(view.urlsPanel, "URLs: 1  Redirects: 4");
}

// The smallest limit that still follows a redirect. The hop to /2 is taken and its own Location is
// written into the row, but /3 is not requested and the origin's finalUrl stays at /2, the last
// URL that was reached.
TEST_F(ScanTest, MaxRedirectionsOneRecordsTwoRows) {
  settings.MaxRedirections = 1;
  server.route("/1", ScriptedResponse::send(redirect("/2")));
  server.route("/2", ScriptedResponse::send(redirect("/3")));
  startScan({server.url("/1")});
  ASSERT_TRUE(waitForEnd());

  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].redirects, "1 ");
  EXPECT_EQ(r[0].finalUrl, server.url("/2"));
  EXPECT_EQ(r[1].nextUrl, server.url("/3"));
  EXPECT_EQ(requestsFor("/3"), 0);
}

// "mailto:x" has a scheme of its own, so it is not resolved against the page's URL. The hop still
// gets a row, with status 501, and the origin names it as the final URL, so the user sees where
// the chain led.
TEST_F(ScanTest, LocationWithAnotherSchemeGetsTheNotImplementedRow) {
  server.route("/m", ScriptedResponse::send(redirect("mailto:x")));
  startScan({server.url("/m")});
  ASSERT_TRUE(waitForEnd());

  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].url, "mailto:x");
  EXPECT_EQ(r[1].statusCode, 501);
  EXPECT_EQ(r[0].finalUrl, "mailto:x");
}

TEST_F(ScanTest, RedirectUrlOverTheBoundGetsAnUnrequestedRowThatEndsTheChain) {
  // The bound counts the bytes of the absolute URL after a Location has been resolved, not those
  // of the Location line.
  const size_t bound = 65536;
  const std::string base = server.url("");
  // A directory whose name alone takes most of the bound, for a short
  // relative Location that only passes it once resolved.
  const std::string longDir = "/d" + std::string(60000, 'd') + "/";
  // The lengths sit right at the edge. "/at?" has 4 characters, so base, 4 and bound - base - 4
  // make exactly 65536; "/over?" has 6 but only 5 are taken off, which gives 65537. In the
  // relative case the origin's path is 60003 bytes and still fits, and the 6000 bytes of its
  // Location take the result past the bound.
  struct {
    const char* name;
    std::string origin;    // target of the origin URL
    std::string location;  // the Location it answers with
    std::string next;      // the absolute URL that Location leads to
    bool followed;
  } const cases[] = {
      {"absolute, at the bound", "/at", base + "/at?" + std::string(bound - base.size() - 4, 'a'), "", true},
      {"absolute, a byte over", "/over", base + "/over?" + std::string(bound - base.size() - 5, 'b'), "", false},
      {"relative, over once resolved", longDir, std::string(6000, 'r'), base + longDir + std::string(6000, 'r'),
       false},
      {"a megabyte", "/mega", "?" + std::string(1000 * 1000, 'm'), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty next in the table means it follows from the location: one that starts with "?" is
    // appended to the origin's URL, which has no query of its own, and another one is absolute
    // already.
    const std::string next = c.next.empty() ? (c.location.starts_with("?") ? server.url(c.origin) + c.location
                                                                            : c.location)
                                            : c.next;
    // Checks the table before the scan: a case is marked as followed exactly when its URL is
    // within the bound. A wrong length in the table would otherwise look like an error of the
    // controller.
    ASSERT_EQ(next.size() > bound, !c.followed);
    server.route(QByteArray::fromStdString(c.origin), ScriptedResponse::send(redirect(c.location)));
    const size_t requestsBefore = server.requests().size();

    startScan({server.url(c.origin)});
    ASSERT_TRUE(waitForEnd());
    const std::vector<trow> r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[1].isRedirect);
    EXPECT_EQ(r[0].redirects, "1 ");
    EXPECT_EQ(data.RedirectCount, 1);
    // Compared as flags, so a failure does not print URLs of a megabyte.
    if (c.followed) {
      // The URL at the bound takes the normal path: it is requested, so the server sees two
      // requests more, the origin and the hop.
      EXPECT_TRUE(r[1].url == next) << r[1].url.size();
      EXPECT_EQ(r[1].statusCode, 200);
      EXPECT_EQ(server.requests().size(), requestsBefore + 2);
      continue;
    }
    // Every text keeps the URL's first 65536 bytes; nothing is requested.
    const std::string kept = next.substr(0, bound);
    EXPECT_TRUE(r[0].nextUrl == kept) << r[0].nextUrl.size();
    EXPECT_TRUE(r[0].finalUrl == kept) << r[0].finalUrl.size();
    EXPECT_TRUE(r[1].url == kept) << r[1].url.size();
    EXPECT_EQ(r[1].statusCode, 414);
    EXPECT_EQ(r[1].reason, "Not requested: URL longer than 65536 bytes");
    EXPECT_EQ(r[1].header, "");
    EXPECT_EQ(r[1].size, -1);
    EXPECT_EQ(r[1].host, "127.0.0.1");
    EXPECT_EQ(r[1].protocol, "http");
    EXPECT_EQ(r[1].nextUrl, "");
    EXPECT_EQ(r[1].finalUrl, "Original");
    EXPECT_EQ(server.requests().size(), requestsBefore + 1);
  }

  // At MaxRedirections the long Location is recorded, kept to the bound, and
  // nothing more: no hop was to follow anyway.
  settings.MaxRedirections = 1;
  // The URL is longer than the bound by the whole of its base and "/far?". It belongs to the last
  // hop MaxRedirections allows, so the row is cut to the first 65536 bytes but no 414 row follows,
  // and the hop keeps its own status 301.
  const std::string far = server.url("/far?" + std::string(bound, 'f'));
  server.route("/first", ScriptedResponse::send(redirect("/second")));
  server.route("/second", ScriptedResponse::send(redirect(far)));
  startScan({server.url("/first")});
  ASSERT_TRUE(waitForEnd());
  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[1].nextUrl == far.substr(0, bound)) << r[1].nextUrl.size();
  EXPECT_EQ(r[1].statusCode, 301);
}

TEST_F(ScanTest, ChainWhoseRowsPassTheBoundGetsAnUnrequestedRowThatEndsIt) {
  // Each hop answers with a header near a megabyte: the rows of the first
  // five hold more than 4 MiB, so the sixth hop is not requested.
  for (int k = 0; k < 10; ++k)
    server.route(QByteArray("/h") + QByteArray::number(k),
                 ScriptedResponse::send(response("HTTP/1.1 301 Moved Permanently",
                                                 "X-Filler: " + std::string(900 * 1000, 'x') + "\r\nLocation: /h" +
                                                     std::to_string(k + 1) + "\r\n")));
  // The bound is 4194304 bytes. Four headers of 900000 bytes come to 3600000 and are within it;
  // the fifth makes 4500000, so the check before /h5 stops the chain. Each header alone is under
  // the 1 MiB at which a single header is cut, so the Location after the filler is still read.
  startScan({server.url("/h0")});
  ASSERT_TRUE(waitForEnd());

  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(server.requests().size(), 5u);
  EXPECT_EQ(requestsFor("/h5"), 0);
  EXPECT_EQ(r[4].nextUrl, server.url("/h5"));
  EXPECT_EQ(r[5].url, server.url("/h5"));
  EXPECT_TRUE(r[5].isRedirect);
  // Nothing was asked, so there is no status to show; the reason says why. The row still counts as
  // a hop, which is why the origin has "5 " and RedirectCount is 5 with only five requests sent,
  // /h0 to /h4.
  EXPECT_EQ(r[5].statusCode, 0);
  EXPECT_EQ(r[5].reason, "Not requested: redirect chain over 4 MiB");
  EXPECT_EQ(r[5].header, "");
  EXPECT_EQ(r[0].redirects, "5 ");
  EXPECT_EQ(r[0].finalUrl, server.url("/h5"));
  EXPECT_EQ(data.RedirectCount, 5);
  EXPECT_EQ(view.urlsPanel, "URLs: 1  Redirects: 5");
}

// Two requests hang in different ways, one without a byte of answer and one inside its header, and
// both must end at the set second. The partial header still gives its status 301 to the row, but
// its Location is not followed, since a header that never ended may lack later lines.
TEST_F(ScanTest, WatchdogCutsOffSilentServers) {
  manualClock = true;
  settings.ConnectionTimeout = 1;
  server.route("/silent", ScriptedResponse::silent());
  // A header that stops before its end: the Location it carried is dropped.
  server.route("/half", ScriptedResponse::sendKeepOpen("HTTP/1.1 301 Moved\r\nLocation: /next\r\n"));
  // Through a host name, so the time counts from the end of name resolution.
  startScan({server.url("/silent", "localhost"), server.url("/half")});
  // The status line is in once the next line has begun (a line may go on
  // in a folded one).
  const auto halfHeaderIn = [&] {
    // The shuffle decides which of the first two slots holds /half, so both are looked at. Moving
    // the clock before the status line is in would leave that row without its 301.
    for (int i = 1; i <= 2; ++i)
      if (!controller().requestSlots()[i].client->receivedHeader().empty()) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return requestsFor("/silent") == 1 && halfHeaderIn(); }));
  // A moment short of the timeout cuts off nothing; the timeout itself does,
  // as the watchdog's next second comes on the clock.
  clock.advance(999);
  EXPECT_EQ(BusySlotCount(controller().requestSlots()), 2);
  // The clock runs the due timers inside advance, so the watchdog has cut off both requests and
  // both rows are recorded when the call returns. The count is checked at once for that reason,
  // before the event loop runs again.
  clock.advance(1);
  EXPECT_EQ(data.resultRows.RowCount(), 2);
  ASSERT_TRUE(waitForEnd());

  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 2u);
  for (const trow& row : r) {
    EXPECT_EQ(row.reason, "Connection TimeOut (set in Options)");
    EXPECT_EQ(row.nextUrl, "");
    EXPECT_EQ(row.finalUrl, "Original");
    EXPECT_GE(row.responseTime, 1.0);
    EXPECT_LT(row.responseTime, 20.0);
    EXPECT_EQ(row.statusCode, FindText("/half", row.url, 1, false) ? 301 : 0) << row.url;
  }
  EXPECT_EQ(requestsFor("/next"), 0);
  EXPECT_EQ(view.messages, std::vector<std::string>{kFinished});
}

// A slot's startTick is set when the request starts and set again when the lookup ends, so a slow
// lookup counts neither in the response time nor against the timeout. The clock moves 300 ms
// between the two moments, which lets the test tell the first value from the second.
TEST_F(ScanTest, TimingRestartsWhenNameResolutionEnds) {
  manualClock = true;
  server.route("/silent", ScriptedResponse::silent());
  startScan({server.url("/silent")});
  // The lookup (even of an address) finishes from the event loop, which has
  // not run yet: the slot's clock must restart after this moment.
  clock.advance(300);
  const std::uint64_t afterPause = clock.nowMs();
  EXPECT_LT(controller().requestSlots()[1].startTick, afterPause);
  ASSERT_TRUE(waitFor([&] { return requestsFor("/silent") == 1; }));
  EXPECT_GE(controller().requestSlots()[1].startTick, afterPause);
  controller().AbortScan();
}

// With 10 URLs and 30 streams, the slots 1 to 10 are taken in order and 11 to 200 stay idle. This
// is checked before the event loop runs, while no request can have ended yet.
TEST_F(ScanTest, FewerUrlsThanStreamsUseTheFirstSlots) {
  settings.StreamCount = 30;
  std::vector<std::string> urls;
  for (int k = 0; k < 10; ++k) urls.push_back(server.url("/slow?" + std::to_string(k)));
  startScan(urls);

  EXPECT_EQ(data.DispatchCount, 10);
  std::set<std::string> started;
  for (int i = 1; i <= kSlotCount; ++i) {
    EXPECT_EQ(controller().requestSlots()[i].active, i <= 10) << "slot " << i;
    if (i <= 10) started.insert(controller().requestSlots()[i].url);
  }
  EXPECT_EQ(started, std::set<std::string>(urls.begin(), urls.end()));
  EXPECT_TRUE(view.abortEnabled);
  EXPECT_FALSE(view.menusEnabled);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(data.resultRows.RowCount(), 10);
  // Once every remaining URL has a stream, the status counts the others down.
  const std::vector<std::string> expected = {
      "Status: Working...",       "Status: 9 streams left", "Status: 8 streams left",
      "Status: 7 streams left",   "Status: 6 streams left", "Status: 5 streams left",
      "Status: 4 streams left",   "Status: 3 streams left", "Status: 2 streams left",
      "Status: 1 streams left",   "Status: 0 streams left", "Status: Completed"};
  // The whole history is compared, so a status announced twice or skipped fails too. Twelve
  // entries are the start, one for each of the ten finished requests, and the end. The figure in
  // the counts is -1 for the first and the last, whose texts name no streams.
  EXPECT_EQ(view.statusHistory, expected);
  std::vector<int> streamsLeft;
  for (const ScanCounts& counts : view.countsHistory) streamsLeft.push_back(counts.streamsLeft);
  EXPECT_EQ(streamsLeft, (std::vector<int>{-1, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1}));
}

// Uses every slot at once. The multiset keeps duplicates, so a URL recorded twice in place of
// another one is noticed, which a plain row count of 200 would not show.
TEST_F(ScanTest, TwoHundredConcurrentRequestsAreEachRecordedOnce) {
  settings.StreamCount = 200;
  std::vector<std::string> urls;
  for (int k = 0; k < 200; ++k) urls.push_back(server.url("/p" + std::to_string(k)));
  startScan(urls);
  EXPECT_EQ(BusySlotCount(controller().requestSlots()), 200);
  ASSERT_TRUE(waitForEnd(60000));

  std::multiset<std::string> recorded;
  for (const trow& row : rows()) {
    recorded.insert(row.url);
    EXPECT_EQ(row.statusCode, 200) << row.url << " " << row.reason;
  }
  EXPECT_EQ(recorded, std::multiset<std::string>(urls.begin(), urls.end()));
  EXPECT_EQ(server.requests().size(), 200u);
  EXPECT_EQ(view.finishedPanel, "Finished: 200");
  EXPECT_EQ(view.messages, std::vector<std::string>{kFinished});
}

// The two kinds of cut-off request are treated differently. An origin goes back to the queue
// without a row and is asked again; a hop is recorded with the timeout reason, so its chain ends
// there. Two streams let both requests run at the same time, whatever the shuffle.
TEST_F(ScanTest, AbortAndContinueRequeuesOriginsAndRecordsCutHops) {
  settings.StreamCount = 2;
  server.route("/slow", ScriptedResponse::silent());
  server.route("/r", ScriptedResponse::send(redirect("/hop")));
  server.route("/hop", ScriptedResponse::silent());
  controller().setAbortAndContinuePeriod(300);
  startScan({server.url("/slow"), server.url("/r")});
  // Once the first attempt is in, later attempts get an answer.
  ASSERT_TRUE(waitFor([&] { return requestsFor("/slow") >= 1; }));
  // The new route serves requests that arrive from now on. The first attempt stays silent, so only
  // the cut at the period's end can bring the second one, and the row's 200 proves that the URL
  // was sent again.
  server.route("/slow", ScriptedResponse::send(response("HTTP/1.1 200 OK")));
  ASSERT_TRUE(waitForEnd());

  EXPECT_GE(requestsFor("/slow"), 2);
  EXPECT_LE(requestsFor("/hop"), 1);  // cut off before or after it arrived
  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 3u);
  int slowRows = 0;
  for (const trow& row : r) {
    if (row.url == server.url("/slow")) {
      ++slowRows;
      EXPECT_EQ(row.statusCode, 200);
      EXPECT_EQ(row.reason, "OK");
    } else if (row.url == server.url("/hop")) {
      EXPECT_TRUE(row.isRedirect);
      EXPECT_EQ(row.reason, "Connection TimeOut (set in Options)");
      EXPECT_EQ(row.statusCode, 0);
    }
  }
  EXPECT_EQ(slowRows, 1);
  EXPECT_EQ(view.finishedPanel, "Finished: 2");
}

// The abort comes while one row is recorded and one request is on the server, waiting for an
// answer due after 1000 ms. The recorded row must stay, the open request gets none, and the
// announcement must not be repeated.
TEST_F(ScanTest, AbortScanKeepsRowsAndIgnoresLateResponses) {
  settings.StreamCount = 2;
  server.route("/late", ScriptedResponse::send(response("HTTP/1.1 200 OK"), 1000));
  startScan({server.url("/fast"), server.url("/late")});
  ASSERT_TRUE(waitFor([&] { return data.resultRows.RowCount() == 1 && requestsFor("/late") == 1; }));
  controller().AbortScan();

  EXPECT_FALSE(controller().running());
  EXPECT_EQ(view.messages, std::vector<std::string>{kAborted});
  EXPECT_EQ(view.statusPanel, "Status: Aborted by user");
  EXPECT_TRUE(view.menusEnabled);
  EXPECT_FALSE(view.abortEnabled);
  EXPECT_EQ(BusySlotCount(controller().requestSlots()), 0);
  // 1200 ms take the event loop past the moment at which the delayed answer is sent. If the
  // cut-off client could still report it, a second row or message would have appeared by now.
  runEventLoopFor(1200);
  EXPECT_EQ(data.resultRows.RowCount(), 1);
  EXPECT_EQ(data.resultRows[0].url, server.url("/fast"));
  EXPECT_EQ(view.messages, std::vector<std::string>{kAborted});
  EXPECT_EQ(data.StatusText, "Aborted by user");
}

// Looks at the front end's state in three phases: just after the start, after the end, and at the
// start of a second scan with the same controller. What the first scan left behind must be gone by
// then, without the first scan's message being lost.
TEST_F(ScanTest, CompletionIsAnnouncedOncePerScanAndStatusStays) {
  startScan({server.url("/x"), server.url("/y")});
  EXPECT_EQ(view.statusPanel.rfind("Status: ", 0), 0u);
  EXPECT_FALSE(view.menusEnabled);
  EXPECT_EQ(view.rawHeader, "");
  EXPECT_TRUE(view.placeholderCleared);
  EXPECT_EQ(view.filterResets, 1);
  ASSERT_TRUE(waitForEnd());
  // Timers and late client events get 200 ms to run after the end. A completion check that could
  // fire twice would add its second message in this time.
  runEventLoopFor(200);
  EXPECT_EQ(view.messages, std::vector<std::string>{kFinished});
  EXPECT_EQ(data.StatusText, "Completed");
  EXPECT_EQ(view.statusPanel, "Status: Completed");
  EXPECT_TRUE(view.menusEnabled);
  EXPECT_FALSE(view.abortEnabled);
  // The scan's order puts the queue into unsorted mode; once it has completed, the queue is sorted
  // again for the next intake of URLs.
  EXPECT_TRUE(data.urlQueue.sorted());

  // A second scan starts afresh and announces its own end once.
  startScan({server.url("/z")});
  EXPECT_EQ(data.resultRows.RowCount(), 0);
  EXPECT_TRUE(view.lines.empty());
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(view.messages, (std::vector<std::string>{kFinished, kFinished}));
  ASSERT_EQ(data.resultRows.RowCount(), 1);
  // Chain ids start again at 1, since this scan was not told to keep the earlier rows. A count
  // carried over would show up here as 3.
  EXPECT_EQ(data.resultRows[0].chainId, 1);
  EXPECT_EQ(view.urlsPanel, "URLs: 1  Redirects: 0");
  EXPECT_EQ(view.finishedPanel, "Finished: 1");
}

// The requests are compared byte for byte at their start and end, as the server received them. The
// custom lines must come last, right before the blank line that ends the header.
TEST_F(ScanTest, RequestFollowsTheSettingsInForce) {
  settings.UseHeadRequest = true;
  settings.RequestVersion = "1.0";
  settings.AgentText = "Agent X";
  settings.AddHeaderLines = true;
  settings.customHeaderText = "X-One: 1\r\nX-Two: 2";
  startScan({server.url("/h")});
  ASSERT_TRUE(waitForEnd());
  // Two switches change and the rest stays, so the second request must still say HTTP/1.0. The
  // text of the custom lines is still set as well: its absence from the request shows that the
  // switch decides, and not whether there is a text.
  settings.AddHeaderLines = false;
  settings.UseHeadRequest = false;
  startScan({server.url("/g")});
  ASSERT_TRUE(waitForEnd());

  ASSERT_EQ(server.requests().size(), 2u);
  const QByteArray head = server.requests()[0].bytes;
  EXPECT_TRUE(head.startsWith("HEAD /h HTTP/1.0\r\n")) << head.toStdString();
  EXPECT_TRUE(head.contains("\r\nUser-Agent: Agent X\r\n")) << head.toStdString();
  EXPECT_TRUE(head.endsWith("\r\nX-One: 1\r\nX-Two: 2\r\n\r\n")) << head.toStdString();
  const QByteArray get = server.requests()[1].bytes;
  EXPECT_TRUE(get.startsWith("GET /g HTTP/1.0\r\n")) << get.toStdString();
  EXPECT_FALSE(get.contains("X-One")) << get.toStdString();
}

// With the default settings the client must close the connection once it has the header. The
// server then manages to send only part of its 64 MiB.
TEST_F(ScanTest, BodyIsNotReadAfterTheHeader) {
  const qint64 body = 64 * 1024 * 1024;
  server.route("/big", ScriptedResponse::sendLargeBody(response("HTTP/1.1 200 OK"), body));
  startScan({server.url("/big")});
  ASSERT_TRUE(waitForEnd());
  ASSERT_EQ(data.resultRows.RowCount(), 1);
  EXPECT_EQ(data.resultRows[0].statusCode, 200);
  // The server notices the close some time after the scan has ended, so its count is final only
  // when the request is marked as ended. A quarter of the body, 16 MiB, is allowed, because socket
  // buffers take in data that the client never reads.
  ASSERT_TRUE(waitFor([&] { return server.requests()[0].ended; }));
  EXPECT_LT(server.requests()[0].bodyBytesBeyondFirstChunk, body / 4);
}

// The certificate comes from a CA made for this test, so the controller's context has to be given
// that CA before the scan. The URL uses the name localhost in place of the address, and the 204 in
// the row shows that the handshake and the request went through.
TEST_F(ScanTest, HttpsWithTheControllersTlsContext) {
  TestCa ca;
  FixtureServer tls;
  tls.useTls(ca.issueServerIdentity());
  tls.route("/s", ScriptedResponse::send(response("HTTP/1.1 204 No Content")));
  ASSERT_TRUE(tls.start());
  controller().sslContext().addCaCertificates({ca.certificate()});
  startScan({tls.url("/s", "localhost")});
  ASSERT_TRUE(waitForEnd());
  ASSERT_EQ(data.resultRows.RowCount(), 1);
  EXPECT_EQ(data.resultRows[0].statusCode, 204);
  EXPECT_EQ(data.resultRows[0].protocol, "https");
}

// Runs the same scan with the setting off and on. The rows must differ by the TLS facts alone, and
// the servers must receive the same bytes, so that recording the facts cannot change what is sent.
// The half day added to the validity keeps the count of whole days at 20 however long the test
// takes.
TEST_F(ScanTest, TlsFactsGoOnEveryHttpsRowOnlyWithTheSettingAndChangeNoRequestByte) {
  TestCa ca;
  FixtureServer tls;
  ServerCertificate certificate;
  certificate.validSeconds = 20 * 24 * 3600 + 12 * 3600;  // twenty and a half days
  tls.useTls(ca.issue(certificate));
  tls.route("/s", ScriptedResponse::send(response("HTTP/1.1 200 OK")));
  tls.route("/r", ScriptedResponse::send(redirect(server.url("/plain"))));
  // Answered with a wait longer than the test: its answer is kept aside, and
  // recorded as its row when the scan is aborted.
  tls.route("/x", ScriptedResponse::send(response("HTTP/1.1 429 Too Many Requests", "Retry-After: 30\r\n")));
  ASSERT_TRUE(tls.start());
  server.route("/plain", ScriptedResponse::send(response("HTTP/1.1 200 OK")));
  controller().sslContext().addCaCertificates({ca.certificate()});
  // One retry is needed for /x to be kept aside: with none, its 429 would be recorded at once and
  // the scan would end without the abort.
  settings.retryAfterMax = 1;
  std::map<bool, std::vector<QByteArray>> sent;  // by the setting, the ports left out
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    settings.tlsFacts = on;
    const size_t tlsBefore = tls.requests().size(), plainBefore = server.requests().size();
    const size_t before = tlsBefore + plainBefore;
    startScan({tls.url("/s", "localhost"), tls.url("/r", "localhost"), tls.url("/x", "localhost")});
    // Four requests are the three URLs and the hop from /r to /plain. Only three rows come from
    // them, because the answer of /x is waiting for its retry; AbortScan then adds it as the
    // fourth. This way the facts are also checked on a kept answer, which takes another path into
    // the table.
    ASSERT_TRUE(waitFor([&] { return tls.requests().size() + server.requests().size() == before + 4; }));
    ASSERT_TRUE(waitFor([&] { return data.resultRows.RowCount() == 3; }));
    runEventLoopFor(100);
    controller().AbortScan();
    ASSERT_EQ(data.resultRows.RowCount(), 4);
    EXPECT_EQ(data.resultRows.tlsFactsTaken(), on);
    for (const trow& row : rows()) {
      SCOPED_TRACE(row.url);
      // The hop to /plain goes over http in the middle of a scan with the setting on, and its row
      // must hold no facts, although the chain began on https.
      EXPECT_EQ(row.tls != nullptr, on && row.protocol == "https");
      if (!row.tls) continue;
      EXPECT_EQ(row.tls->facts.issuer, "CN=Trelvo Test CA,O=Trelvo tests");
      EXPECT_EQ(row.tls->daysLeft, 20);
    }
    for (const auto& [fixture, from] : {std::pair{&tls, tlsBefore}, std::pair{&server, plainBefore}})
      for (size_t k = from; k < fixture->requests().size(); ++k)
        sent[on].push_back(
            QByteArray(fixture->requests()[k].bytes).replace(":" + QByteArray::number(fixture->port()), ":port"));
    // The shuffle and the timing change the order of arrival from one scan to the next, so the
    // requests are sorted before the two sets are compared.
    std::sort(sent[on].begin(), sent[on].end());
  }
  // Recording the facts sends nothing else.
  EXPECT_EQ(sent[true], sent[false]);
}

// Before a scan, the 200 slots have idle clients in the first state, so that line shows 200 and
// the other ten show 0. Lines with a count of 0 are written too, which keeps the view at a fixed
// height.
TEST_F(ScanTest, DiagnosticsTexts) {
  std::string idle;
  for (int state = 0; state < kHttpStateCount; ++state)
    idle += std::string(httpStateName(static_cast<HttpState>(state))) + (state == 0 ? "  200\r\n" : "  0\r\n");
  EXPECT_EQ(controller().clientStatesText(), idle);

  settings.StreamCount = 3;
  view.diagnostics = true;
  server.route("/quiet", ScriptedResponse::silent());
  server.route("/quiet?2", ScriptedResponse::silent());
  startScan({server.url("/quiet"), server.url("/quiet?2")});
  // Two silent URLs with three streams leave one slot idle. Both requests must be on the server
  // first, so that the two busy slots have moved on from the idle state.
  ASSERT_TRUE(waitFor([&] { return requestsFor("/quiet") + requestsFor("/quiet?2") == 2; }));
  EXPECT_NE(view.clientStates, "");
  EXPECT_EQ(view.clientStates, controller().clientStatesText());

  std::vector<std::string> lines;
  SplitWords(controller().activeUrlsText(), lines, makeCharSet("\r\n"));
  ASSERT_EQ(lines.size(), 3u);
  std::set<std::string> busyUrls;
  std::string previousState;
  // A line is the state's name, three blanks and the URL. The idle slot gives "httpReady" with
  // nothing after the blanks, so the URL is taken by position and not by a search for the next
  // word.
  for (const std::string& line : lines) {
    const std::string state = TextBefore(" ", line, 1);
    EXPECT_EQ(line.substr(state.size(), 3), "   ") << line;
    EXPECT_LE(compareTextIgnoreCase(previousState, state), 0) << line;
    previousState = state;
    const std::string url = line.substr(state.size() + 3);
    if (state == "httpReady")
      EXPECT_EQ(url, "");
    else
      busyUrls.insert(url);
  }
  EXPECT_EQ(busyUrls, (std::set<std::string>{server.url("/quiet"), server.url("/quiet?2")}));
  controller().AbortScan();
}

// Answers as a server that keeps connections does: the body's end is in the header.
ScriptedResponse kept(const std::string& statusLine, const std::string& fields, const std::string& body = "") {
  // Content-Length is worked out from the body and is 0 without one. The client needs it to know
  // where this answer ends and the connection is free for the slot's next request; without a
  // length it could not tell the end while the connection stays open.
  return ScriptedResponse::sendKeepOpen(
      response(statusLine, fields + "Content-Length: " + std::to_string(body.size()) + "\r\n") +
      QByteArray::fromStdString(body));
}

// Scans one list with connections kept and not kept, and expects the same rows from both. The
// answers cover several ways a body can end: by its length, by chunks, and at once for a 204. If a
// body were not read to its exact end, the next answer on that connection would begin in the wrong
// place.
TEST_F(ScanTest, KeptConnectionsCarryEachSlotsRequestsAndHopsWithTheSameRows) {
  server.setDefaultResponse(kept("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", "hello"));
  server.route("/r1", kept("HTTP/1.1 301 Moved Permanently", "Location: /p1\r\n"));
  server.route("/r2", kept("HTTP/1.1 302 Found", "Location: " + server.url("/r1") + "\r\n", "moved"));
  server.route("/gone", ScriptedResponse::sendKeepOpen("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                      "9\r\nnot here.\r\n0\r\n\r\n"));
  server.route("/none", kept("HTTP/1.1 204 No Content", ""));
  std::vector<std::string> urls = {server.url("/r1"), server.url("/r2"), server.url("/gone"), server.url("/none")};
  for (int k = 1; k <= 8; ++k) urls.push_back(server.url("/p" + std::to_string(k) + "?q"));
  settings.StreamCount = 2;

  // Each row as it would be written, apart from the time and the order.
  auto scanned = [&](bool keep) {
    settings.keepConnections = keep;
    const int connectionsBefore = server.acceptedConnections();
    const size_t requestsBefore = server.requests().size();
    startScan(urls);
    // The lambda returns a value, so it uses EXPECT_TRUE: the ASSERT macros contain a plain return
    // and compile only in functions that return void.
    EXPECT_TRUE(waitForEnd());
    // The chain id is left out of the text, because it depends on the order in which the shuffled
    // URLs start. The multiset ignores the order of the rows for the same reason.
    std::multiset<std::string> texts;
    for (const trow& row : rows()) {
      EXPECT_GE(row.responseTime, 0.0);
      EXPECT_LT(row.responseTime, 20.0);
      texts.insert(row.url + "|" + std::to_string(row.statusCode) + "|" + row.reason + "|" + row.contentType + "|" +
                   std::to_string(row.size) + "|" + row.nextUrl + "|" + row.finalUrl + "|" + row.redirects + "|" +
                   row.host + "|" + row.document + "|" + row.protocol + "|" + row.header + "|" +
                   std::to_string(row.isRedirect));
    }
    // Once the scan has ended, no connection is kept.
    EXPECT_EQ(controller().connectionPool().keptCount(), 0u);
    // The three hops are /r1 to /p1, and /r2 to /r1 to /p1. With the 12 URLs that makes 15
    // requests, and without kept connections also 15 connections.
    EXPECT_EQ(server.requests().size() - requestsBefore, 15u);  // 12 URLs and 3 hops
    return std::make_pair(texts, server.acceptedConnections() - connectionsBefore);
  };
  const auto [separate, separateConnections] = scanned(false);
  const auto [keptRows, keptConnections] = scanned(true);
  EXPECT_EQ(keptRows, separate);
  EXPECT_EQ(separateConnections, 15);
  EXPECT_EQ(keptConnections, 2);  // one a slot
  EXPECT_EQ(view.messages, (std::vector<std::string>{kFinished, kFinished}));
}

// The first request opens the connection and the hop reuses it, so for the hop there is no lookup
// and no connecting whose end could start its clock. The time has to begin when the request is
// sent, and to end with the header even though the body then stalls.
TEST_F(ScanTest, OnAKeptConnectionTheTimeRunsFromSendingTheRequestToTheHeadersEnd) {
  manualClock = true;
  settings.StreamCount = 1;
  settings.keepConnections = true;
  settings.ConnectionTimeout = 1;
  server.route("/r", kept("HTTP/1.1 301 Moved Permanently", "Location: /stalls\r\n"));
  // The header comes at once, its body never: the watchdog ends the request.
  server.route("/stalls", ScriptedResponse::sendKeepOpen(
                              response("HTTP/1.1 200 OK", "Content-Length: 100\r\n") + "the rest never comes"));
  view.diagnostics = true;
  std::uint64_t afterPause = 0, hopStart = 0;
  // The event comes at each change of a client's state while diagnostics are on. The condition
  // picks the moment when slot 1 already holds the hop but its client has not begun, and
  // afterPause, still 0 then, makes the pause happen once.
  view.onClientStatesChanged = [&] {
    const trequest& slot = controller().requestSlots()[1];
    if (afterPause == 0 && slot.isRedirect && slot.client->state() == HttpState::httpNotConnected) {
      // The hop is in the slot; its request goes out from the event loop,
      // which has not run yet: its clock must start after this moment.
      clock.advance(300);
      afterPause = clock.nowMs();
    }
  };
  startScan({server.url("/r")});
  ASSERT_TRUE(waitFor([&] { return controller().requestSlots()[1].client->state() == HttpState::httpWaitingBody; }));
  hopStart = controller().requestSlots()[1].startTick;
  // Without this check the comparison that follows would prove nothing: if the hook had never
  // matched, afterPause would be 0 and any start time would pass.
  EXPECT_GT(afterPause, 0u);
  EXPECT_GE(hopStart, afterPause);
  EXPECT_EQ(server.acceptedConnections(), 1);
  // The watchdog cuts off the body, not the answer.
  clock.advance(1000);
  controller().TimeoutWatchdog();
  ASSERT_TRUE(waitForEnd());

  // The row is the header's, and its time ends with the header, before the
  // clock moved on to the timeout.
  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].url, server.url("/stalls"));
  EXPECT_EQ(r[1].statusCode, 200);
  EXPECT_EQ(r[1].reason, "OK");
  EXPECT_EQ(r[1].header, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n");
  // The clock stood still from the sending of the request to the end of its header, so the time is
  // exactly 0. Had it run on to the end of the body's read, it would be 1 second.
  EXPECT_EQ(r[1].responseTime, 0.0);
  ASSERT_TRUE(waitFor([&] { return server.requests()[1].ended; }));
  EXPECT_EQ(controller().connectionPool().keptCount(), 0u);
}

// One slot runs the three URLs in turn, so each stalled body has to be given up before the next
// request can start. The timeout of 10 seconds is longer than the three budgets together, 3
// seconds, which leaves the drain timer as the one that ends them.
TEST_F(ScanTest, ABodyThatDoesNotComeWithinItsBudgetClosesTheConnectionAndTheRowStays) {
  manualClock = true;
  settings.StreamCount = 1;
  settings.keepConnections = true;
  settings.ConnectionTimeout = 10;
  // Each header comes at once and promises a small body that stalls: none
  // of it, a part of it, a chunk and then nothing.
  const QByteArray withheld = response("HTTP/1.1 200 OK", "Content-Length: 1000\r\n");
  const QByteArray part = response("HTTP/1.1 200 OK", "Content-Length: 1000\r\n") + QByteArray(400, 'x');
  const QByteArray chunk = response("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n") + "10\r\n0123456789abcdef\r\n";
  server.route("/withheld", ScriptedResponse::sendKeepOpen(withheld));
  server.route("/part", ScriptedResponse::sendKeepOpen(part));
  server.route("/chunk", ScriptedResponse::sendKeepOpen(chunk));
  startScan({server.url("/withheld"), server.url("/part"), server.url("/chunk")});
  // The reference stays on slot 1 while the requests change, and the client is read from it again
  // at each use, since every request in the slot gets a fresh one.
  const trequest& slot = controller().requestSlots()[1];
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(waitFor([&] { return slot.client->state() == HttpState::httpWaitingBody; }));
    // A moment short of the budget the body may still come; at its end the
    // connection closes, the row is the header's, and the slot goes on.
    clock.advance(ScanController::kDrainBudgetMs - 1);
    ASSERT_EQ(slot.client->state(), HttpState::httpWaitingBody);
    EXPECT_EQ(data.resultRows.RowCount(), k - 1);
    clock.advance(1);
    ASSERT_EQ(data.resultRows.RowCount(), k);
  }
  ASSERT_TRUE(waitForEnd());

  std::map<std::string, trow> byUrl;
  for (const trow& row : rows()) byUrl[row.url] = row;
  ASSERT_EQ(byUrl.size(), 3u);
  const std::map<std::string, QByteArray> headers = {
      {"/withheld", withheld}, {"/part", response("HTTP/1.1 200 OK", "Content-Length: 1000\r\n")},
      {"/chunk", response("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n")}};
  for (const auto& [target, header] : headers) {
    const trow& row = byUrl[server.url(target)];
    EXPECT_EQ(row.statusCode, 200) << target;
    EXPECT_EQ(row.reason, "OK") << target;
    // The recorded header stops before the blank line that closes it, so the line end is added
    // back for the comparison with what the server sent.
    EXPECT_EQ(row.header + "\r\n", header.toStdString()) << target;
    EXPECT_EQ(row.responseTime, 0.0) << target;
  }
  // Each stalled connection was closed, none carried a second request.
  EXPECT_EQ(server.acceptedConnections(), 3);
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(server.requests().begin(), server.requests().end(), [](const ReceivedRequest& r) { return r.ended; });
  }));
  EXPECT_EQ(view.messages, std::vector<std::string>{kFinished});
}

// Without cookies each wall sends the client back to the same URL until the default limit of ten
// hops. With them the second request carries the cookie and gets its 200. The three URLs share one
// host, so a jar shared between chains would let one wall's cookie open the other, and the count
// of cookies at the end would be too high.
TEST_F(ScanTest, CookiesKeptWithinAChainEndACookieWallThatLoopsWithoutThem) {
  server.routeCookieWall("/same");
  server.routeCookieWall("/other");
  // Sets the same cookie and sends the client back each time: a loop whatever
  // the client keeps.
  server.route("/stubborn", ScriptedResponse::send(response("HTTP/1.1 302 Found",
                                                            "Location: /stubborn\r\nSet-Cookie: x=1\r\n")));
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    settings.chainCookies = keep;
    const size_t before = server.requests().size();
    startScan({server.url("/same"), server.url("/other"), server.url("/stubborn")});
    ASSERT_TRUE(waitForEnd());
    for (const trow& row : rows())
      if (row.url == server.url("/stubborn") && !row.isRedirect) {
        // With cookies kept, the first hop differs from the origin's request by its cookie, but
        // the second hop repeats the first one exactly, so this chain is a loop under both
        // settings.
        EXPECT_EQ(row.redirects, "10  Loop");
      }
    for (const char* path : {"/same", "/other"}) {
      SCOPED_TRACE(path);
      std::vector<trow> chain;
      for (const trow& row : rows())
        if (row.url == server.url(path)) chain.push_back(row);
      if (keep) {
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0].statusCode, 302);
        EXPECT_EQ(chain[1].statusCode, 200);
        EXPECT_EQ(chain[0].finalUrl, server.url(path));
        // The second request sent a cookie the first did not: no loop.
        EXPECT_EQ(chain[0].redirects, "1 ");
      } else {
        ASSERT_EQ(chain.size(), 11u);  // the origin and ten hops, the last marked as the loop
        EXPECT_NE(chain[0].redirects.find("Loop"), std::string::npos) << chain[0].redirects;
      }
    }
    // Each chain's first request goes without a cookie: none passes from one
    // URL of the list to another, nor from one scan to the next.
    int withCookie = 0;
    for (size_t k = before; k < server.requests().size(); ++k) {
      const QByteArray& bytes = server.requests()[k].bytes;
      const bool carries = bytes.contains("\r\nCookie: seen=1\r\n") || bytes.contains("\r\nCookie: x=1\r\n");
      withCookie += carries;
      if (!carries) {
        // A request without one of the two known cookies must have no Cookie field at all. This
        // also catches an empty field or a cookie from elsewhere, which the test above would count
        // as not carrying one.
        EXPECT_EQ(bytes.indexOf("Cookie"), -1) << bytes.toStdString();
      }
    }
    EXPECT_EQ(withCookie, keep ? 2 + 10 : 0);  // the walls' second requests, the stubborn one's hops
  }
}

// Checks in one controller that the proxy is used, that the exceptions are respected, and that a
// proxy that fails ends the scan. The Via lines in the server's log tell how a request came; the
// rows look alike both ways.
TEST_F(ScanTest, RequestsGoThroughTheChosenProxyAndAnUnreachableOneStopsTheScanWithOneMessage) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  auto proxy = std::make_unique<TinyProxy>();
  ASSERT_TRUE(proxy->start({"anna", "secret", {}}));
  settings.proxyMode = kThisProxy;
  settings.proxyUrl = proxy->url();
  const std::vector<std::string> urls = {server.url("/a"), server.url("/b")};
  // tinyproxy names itself in a Via line of the requests it forwards.
  auto viaProxy = [&](size_t from) {
    int count = 0;
    for (size_t k = from; k < server.requests().size(); ++k) count += server.requests()[k].bytes.contains("\r\nVia: ");
    return count;
  };
  for (const char* exceptions : {"", "localhost, 127.0.0.0/8"}) {
    SCOPED_TRACE(exceptions);
    settings.noProxy = exceptions;
    const size_t before = server.requests().size();
    startScan(urls);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(rows().size(), 2u);
    for (const trow& row : rows()) EXPECT_EQ(row.statusCode, 200) << row.reason;
    EXPECT_EQ(viaProxy(before), *exceptions ? 0 : 2);
    EXPECT_TRUE(view.errors.empty());
  }

  // Nothing listens at the proxy's port any more.
  const quint16 port = proxy->port();
  proxy.reset();
  settings.noProxy.clear();
  settings.proxyUrl = "http://127.0.0.1:" + std::to_string(port);
  startScan(urls);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(view.outcomes.back(), ScanOutcome::Aborted);
  // Both requests may fail at the dead port, yet there is one message, because the first failure
  // stops the scan. The same text becomes the status, and no row is written for either URL.
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_TRUE(view.errors[0].starts_with("Proxy unreachable: ")) << view.errors[0];
  EXPECT_EQ(data.StatusText, view.errors[0]);
  // No row blames the sites.
  EXPECT_EQ(rows().size(), 0u);

  // A URL that names no proxy well stops the scan before any request.
  settings.proxyUrl = "ftp://127.0.0.1:21";
  const size_t requests = server.requests().size();
  startScan(urls);
  ASSERT_TRUE(waitForEnd());
  // The list of errors goes on from the scan before, so 2 means one new message. The unchanged
  // number of requests shows that the proxy's URL is judged before anything is sent.
  EXPECT_EQ(view.errors.size(), 2u);
  EXPECT_EQ(server.requests().size(), requests);
}

// The silent request keeps the scan running after /a is done, which leaves the connection of /a
// idle in the pool. The abort must close idle connections as well as the busy ones, and the
// server's view of /a ending confirms that the socket was really closed.
TEST_F(ScanTest, AbortScanClosesTheKeptConnections) {
  settings.StreamCount = 2;
  settings.keepConnections = true;
  server.setDefaultResponse(kept("HTTP/1.1 200 OK", ""));
  server.route("/silent", ScriptedResponse::silent());
  startScan({server.url("/a"), server.url("/silent")});
  // The connection that answered /a is kept for the next request.
  auto idleSlots = [&] { return controller().connectionPool().keptCount(); };
  ASSERT_TRUE(waitFor([&] { return idleSlots() == 1 && server.requests().size() == 2; }));
  controller().AbortScan();
  EXPECT_EQ(idleSlots(), 0u);
  const auto a = std::find_if(server.requests().begin(), server.requests().end(),
                              [](const ReceivedRequest& request) { return request.target == "/a"; });
  ASSERT_NE(a, server.requests().end());
  EXPECT_TRUE(waitFor([&] { return a->ended; }));
}

// An IMF-fixdate secondsFromNow seconds from now.
std::string httpDate(int secondsFromNow) {
  // The date format needs the English names whatever the locale, while strftime's %a and %b follow
  // the locale. The tables match the numbering of std::tm: tm_wday 0 is Sunday and tm_mon 0 is
  // January.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t when = std::time(nullptr) + secondsFromNow;
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday], parts.tm_mday,
                kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// Two servers on two ports of 127.0.0.1 are two hosts.
class HostLimitTest : public ScanTest {
 protected:
  // The base's SetUp has to be called by name, since this override takes its place; without it the
  // first server would not be started.
  void SetUp() override {
    ScanTest::SetUp();
    other.setDefaultResponse(ScriptedResponse::send(response("HTTP/1.1 200 OK", "Content-Length: 0\r\n")));
    ASSERT_TRUE(other.start());
  }

  // n URLs of server's: prefix0, prefix1, ...
  static std::vector<std::string> urlsOf(const FixtureServer& on, const std::string& prefix, int n) {
    std::vector<std::string> urls;
    for (int k = 0; k < n; ++k) urls.push_back(on.url(prefix + std::to_string(k)));
    return urls;
  }
  static std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // The row index of each URL (its last row).
  std::map<std::string, int> rowOf() const {
    std::map<std::string, int> index;
    for (int i = 0; i < data.resultRows.RowCount(); ++i) index[data.resultRows[i].url] = i;
    return index;
  }
  // Arrival times of on's requests, in order.
  static std::vector<std::int64_t> arrivals(const FixtureServer& on) {
    // The arrival times are taken by the servers as real time, so tests that use them run on the
    // steady timers and allow for some delay in the checks.
    std::vector<std::int64_t> times;
    for (const ReceivedRequest& request : on.requests()) times.push_back(request.arrivalMs);
    return times;
  }
  int requestsTo(const FixtureServer& on, const QByteArray& target) const {
    return static_cast<int>(std::count_if(on.requests().begin(), on.requests().end(),
                                          [&](const ReceivedRequest& r) { return r.target == target; }));
  }

  FixtureServer other;
};

// Forty streams are more than the 18 URLs need, so the limit of three for each host is what holds
// requests back. The answers take 300 ms, which keeps the requests of a host open together long
// enough for a fourth one to be noticed.
TEST_F(HostLimitTest, NeverMoreThanNRequestsAtOnceToOneHostAndTheCountsStayRight) {
  settings.StreamCount = 40;
  settings.perHostConnections = 3;
  const ScriptedResponse slow = ScriptedResponse::send(response("HTTP/1.1 200 OK", "Content-Length: 0\r\n"), 300);
  server.setDefaultResponse(slow);
  other.setDefaultResponse(slow);
  const std::vector<std::string> urls = joined(urlsOf(server, "/a", 9), urlsOf(other, "/b", 9));
  startScan(urls);
  // Both hosts are served at once, each by its three.
  EXPECT_EQ(BusySlotCount(controller().requestSlots()), 6);
  ASSERT_TRUE(waitForEnd(60000));

  EXPECT_EQ(server.mostOpenAtOnce(), 3);
  EXPECT_EQ(other.mostOpenAtOnce(), 3);
  EXPECT_EQ(server.requests().size() + other.requests().size(), urls.size());
  std::multiset<std::string> recorded;
  for (const trow& row : rows()) recorded.insert(row.url);
  EXPECT_EQ(recorded, std::multiset<std::string>(urls.begin(), urls.end()));
  EXPECT_EQ(view.finishedPanel, "Finished: 18");
  EXPECT_EQ(view.urlsPanel, "URLs: 18  Redirects: 0");
  EXPECT_EQ(view.messages, std::vector<std::string>{kFinished});
  // Every URL has a stream from the start, so the status counts down from
  // the first answer, the URLs held back included: one less each time.
  std::vector<int> streamsLeft;
  for (const ScanCounts& counts : view.countsHistory)
    if (counts.streamsLeft >= 0) streamsLeft.push_back(counts.streamsLeft);
  std::vector<int> countdown;
  // Eighteen URLs give the figures 17 down to 0. The held-back ones count as still to come, so the
  // figure goes down by one at each answer and does not jump when the hosts' turns change.
  for (int left = 17; left >= 0; --left) countdown.push_back(left);
  EXPECT_EQ(streamsLeft, countdown);
  EXPECT_EQ(view.statusPanel, "Status: Completed");
}

TEST_F(HostLimitTest, RateSpreadsEachHostsStartsAndTheHostsGoOnTogether) {
  settings.StreamCount = 20;
  // The four requests of a host start at 0, 200, 400 and 600 ms or later. The check below asks for
  // 450 ms and not 600, which leaves 150 ms for a first request that arrives late. Twenty streams
  // mean that no URL has to wait for a slot.
  settings.perHostRate = 5;  // 200 ms apart
  startScan(joined(urlsOf(server, "/a", 4), urlsOf(other, "/b", 4)));
  ASSERT_TRUE(waitForEnd(30000));

  ASSERT_EQ(data.resultRows.RowCount(), 8);
  const std::vector<std::int64_t> a = arrivals(server), b = arrivals(other);
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), 4u);
  // Three spacings of 200 ms at least between the starts; arrivals may
  // bunch a little behind a late first one.
  EXPECT_GE(a.back() - a.front(), 450);
  EXPECT_GE(b.back() - b.front(), 450);
  // Neither host waits for the other's spacing.
  EXPECT_LT(b[1], a.back());
  EXPECT_LT(a[1], b.back());
}

// Both slow URLs answer after 1500 ms, while the 40 fast ones run two at a time and have to be
// done within that time. Their rows all come before the slow ones, which could not happen if free
// slots waited for the host at the front of the queue.
TEST_F(HostLimitTest, ASlowHostDoesNotHoldBackTheFastOne) {
  settings.StreamCount = 10;
  settings.perHostConnections = 2;
  server.setDefaultResponse(ScriptedResponse::send(response("HTTP/1.1 200 OK"), 1500));
  const std::vector<std::string> slow = urlsOf(server, "/slow", 2), fast = urlsOf(other, "/fast", 40);
  startScan(joined(slow, fast));
  ASSERT_TRUE(waitForEnd(60000));

  const std::map<std::string, int> index = rowOf();
  ASSERT_EQ(index.size(), 42u);
  for (const std::string& url : fast)
    for (const std::string& late : slow) EXPECT_LT(index.at(url), index.at(late)) << url;
  EXPECT_LE(other.mostOpenAtOnce(), 2);
  EXPECT_EQ(view.finishedPanel, "Finished: 42");
}

TEST_F(HostLimitTest, AnEndThatFreesTwoEntriesFillsTwoSlots) {
  // One request at a time to each host. When the first of server's two
  // URLs ends, its redirect hop (to other, slow) and server's second URL
  // may both start: the second must not wait for a slot of its own to end.
  settings.StreamCount = 5;
  settings.perHostConnections = 1;
  server.route("/r", ScriptedResponse::send(redirect(other.url("/slow1"))));
  server.route("/z", ScriptedResponse::send(redirect(other.url("/slow2", "localhost"))));
  other.setDefaultResponse(ScriptedResponse::send(response("HTTP/1.1 200 OK"), 1000));
  // The hops take 1000 ms. If the second URL started only when the first hop had ended, the two
  // hops would run one after the other and the server would see one at a time; two open at once
  // prove that the end of the first request filled two slots.
  startScan({server.url("/r"), server.url("/z")});
  ASSERT_TRUE(waitForEnd(30000));

  ASSERT_EQ(data.resultRows.RowCount(), 4);
  EXPECT_EQ(server.mostOpenAtOnce(), 1);
  // 127.0.0.1 and localhost are two hosts of the same server: both hops ran at once.
  EXPECT_EQ(other.mostOpenAtOnce(), 2);
}

TEST_F(HostLimitTest, RetryAfterSendsTheRequestAgainAndRecordsOnlyTheLastAnswer) {
  const struct {
    const char* name;
    std::string first;
    // The wait on the clock: not sent at its first bound less 1 ms, sent by
    // its second (a date is read against the real time, whole seconds).
    std::uint64_t notBefore, by;
  } cases[] = {
      {"429, seconds", "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 1\r\n", 1000, 1000},
      {"429, a date", "HTTP/1.1 429 Too Many Requests\r\nRetry-After: " + httpDate(60) + "\r\n", 30000, 60000},
      {"503, seconds", "HTTP/1.1 503 Service Unavailable\r\nretry-after:  1 \r\n", 1000, 1000},
  };
  manualClock = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New servers for each case mean new ports, hence hosts the gate has not paused and request
    // logs that start empty.
    FixtureServer a, b;
    a.setDefaultResponse(ScriptedResponse::send(response("HTTP/1.1 200 OK")));
    b.setDefaultResponse(ScriptedResponse::send(response("HTTP/1.1 200 OK")));
    a.route("/x", ScriptedResponse::send(QByteArray::fromStdString(c.first + "\r\n")));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    // One slot: the host's wait must leave it to the other host's URLs.
    settings.StreamCount = 1;
    settings.retryAfterMax = 2;
    startScan(joined({a.url("/x"), a.url("/y")}, urlsOf(b, "/b", 3)));
    // The clock stands still: whatever came before /x, the other host's
    // URLs are done after it, and /x and /y wait for their host.
    ASSERT_TRUE(waitFor([&] {
      // The shuffle may send /y before /x, and then it has its row already and there are four
      // rows; otherwise there are the three of the other host. No busy slot in either case means
      // that the rest is waiting for the paused host.
      return requestsTo(a, "/x") == 1 && data.resultRows.RowCount() >= 3 && BusySlotCount(controller().requestSlots()) == 0;
    }));
    // The route is changed while the clock stands still, so the retry cannot have been sent yet
    // and is certain to get the new answer.
    a.route("/x", ScriptedResponse::send(response("HTTP/1.1 200 OK", "X-Attempt: 2\r\n")));
    clock.advance(c.notBefore - 1);
    EXPECT_EQ(BusySlotCount(controller().requestSlots()), 0);
    // The two steps add up to the second bound. For the seconds they are 999 and 1, so the retry
    // goes out at exactly 1000 ms; for the date they are 29999 and 30001. The wait from a date
    // shrinks with the real time already spent by the test, and the lower bound of 30 seconds
    // leaves room for that.
    clock.advance(c.by - c.notBefore + 1);
    EXPECT_EQ(BusySlotCount(controller().requestSlots()), 1);
    ASSERT_TRUE(waitForEnd());

    ASSERT_EQ(requestsTo(a, "/x"), 2);
    const std::vector<ReceivedRequest>& got = a.requests();
    const auto first = std::find_if(got.begin(), got.end(), [](const ReceivedRequest& r) { return r.target == "/x"; });
    // The host took no other request while it waited: the retry came next.
    ASSERT_NE(first + 1, got.end());
    EXPECT_EQ((first + 1)->target, "/x");
    EXPECT_EQ((first + 1)->bytes, first->bytes);  // the same request

    const std::map<std::string, int> index = rowOf();
    // Five URLs and five rows: the 429 or 503 that asked for the wait leaves no row, since a later
    // answer took its place.
    ASSERT_EQ(data.resultRows.RowCount(), 5);
    const trow& row = data.resultRows[index.at(a.url("/x"))];
    EXPECT_EQ(row.statusCode, 200);
    EXPECT_EQ(row.reason, "OK");
    EXPECT_EQ(row.header, "HTTP/1.1 200 OK\r\nX-Attempt: 2\r\n");
    EXPECT_FALSE(row.isRedirect);
    for (int k = 0; k < 3; ++k) EXPECT_LT(index.at(b.url("/b" + std::to_string(k))), index.at(a.url("/x")));
    EXPECT_EQ(view.finishedPanel, "Finished: 5");
    EXPECT_EQ(view.outcomes.back(), ScanOutcome::Completed);
  }
}

// Each case misses one condition for a retry, or uses the retries up: two retries make three
// requests in all. The waits are 0 seconds, so the steady timers do and no clock has to be moved.
TEST_F(HostLimitTest, AnAnswerThatMayNotBeRetriedIsRecordedAsItCame) {
  const struct {
    const char* name;
    int retries;             // the setting
    const char* answer;      // every time
    int requests;            // expected
  } cases[] = {
      {"retries run out: the last answer", 2, "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 0\r\n", 3},
      {"retries off", 0, "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 0\r\n", 1},
      {"no Retry-After", 2, "HTTP/1.1 429 Too Many Requests\r\n", 1},
      {"a Retry-After that is neither form", 2, "HTTP/1.1 503 Service Unavailable\r\nRetry-After: soon\r\n", 1},
      {"another status", 2, "HTTP/1.1 500 Internal Server Error\r\nRetry-After: 0\r\n", 1},
      {"a redirect hop's retries run out", 1, nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer on;
    ASSERT_TRUE(on.start());
    // A case without an answer is the one about a hop: /x redirects to /hop, and /hop gives the
    // 503 each time. Its one retry makes two requests to /hop, and /x itself is asked once.
    const QByteArray answer = c.answer ? QByteArray(c.answer) + "\r\n"
                                       : QByteArray("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\n\r\n");
    on.route("/x", ScriptedResponse::send(c.answer ? answer : redirect("/hop")));
    on.route("/hop", ScriptedResponse::send(answer));
    settings.retryAfterMax = c.retries;
    startScan({on.url("/x")});
    ASSERT_TRUE(waitForEnd(30000));

    const QByteArray target = c.answer ? "/x" : "/hop";
    EXPECT_EQ(requestsTo(on, target), c.requests);
    const std::vector<trow> r = rows();
    ASSERT_EQ(r.size(), c.answer ? 1u : 2u);
    // The first 12 characters hold the version and the status code, as in "HTTP/1.1 429", so this
    // tells which answer was recorded without comparing the whole header.
    EXPECT_EQ(r.back().header.substr(0, 12), answer.left(12).toStdString());
    EXPECT_EQ(r.back().isRedirect, !c.answer);
    if (!c.answer) {
      EXPECT_EQ(r[0].redirects, "1 ");
    }
    EXPECT_EQ(view.finishedPanel, "Finished: 1");
    EXPECT_EQ(view.outcomes.back(), ScanOutcome::Completed);
  }
}

// While the hop waits it has no slot, so its place in the chain has to travel with it through the
// gate. The row recorded after the retry must still be a hop with the origin's chain id, and the
// hop counts once although it was sent twice.
TEST_F(HostLimitTest, ARetriedHopKeepsItsChain) {
  manualClock = true;
  server.route("/r", ScriptedResponse::send(redirect("/hop")));
  server.route("/hop", ScriptedResponse::send(response("HTTP/1.1 429 Too Many Requests", "Retry-After: 1\r\n")));
  settings.retryAfterMax = 1;
  startScan({server.url("/r")});
  ASSERT_TRUE(waitFor([&] { return requestsFor("/hop") == 1 && BusySlotCount(controller().requestSlots()) == 0; }));
  server.route("/hop", ScriptedResponse::send(response("HTTP/1.1 200 OK")));
  clock.advance(1000);
  ASSERT_TRUE(waitForEnd());

  EXPECT_EQ(requestsFor("/hop"), 2);
  const std::vector<trow> r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].url, server.url("/hop"));
  EXPECT_EQ(r[1].statusCode, 200);
  EXPECT_TRUE(r[1].isRedirect);
  EXPECT_EQ(r[1].chainId, r[0].chainId);
  EXPECT_EQ(r[0].redirects, "1 ");
  EXPECT_EQ(r[0].finalUrl, server.url("/hop"));
  EXPECT_EQ(view.urlsPanel, "URLs: 1  Redirects: 1");
}

// Both interruptions would normally end a request this old: the wait of 2 seconds is twice the
// timeout and passes six periods of 300 ms. Had either touched it, there would be a row with the
// timeout reason or a third request.
TEST_F(HostLimitTest, TheWaitIsNoHangingRequest) {
  // A wait longer than the timeout, with "abort and continue" every 300 ms:
  // neither cuts the waiting request, which holds no slot.
  manualClock = true;
  settings.ConnectionTimeout = 1;
  settings.retryAfterMax = 1;
  controller().setAbortAndContinuePeriod(300);
  server.route("/x", ScriptedResponse::send(response("HTTP/1.1 503 Service Unavailable", "Retry-After: 2\r\n")));
  startScan({server.url("/x")});
  ASSERT_TRUE(waitFor([&] { return requestsFor("/x") == 1 && BusySlotCount(controller().requestSlots()) == 0; }));
  server.route("/x", ScriptedResponse::send(response("HTTP/1.1 200 OK")));
  // The watchdog's seconds and six periods of "abort and continue" pass.
  for (int step = 0; step < 6; ++step) clock.advance(300);
  // Six steps of 300 ms and these 199 come to 1999 ms, one short of the 2 seconds the answer asked
  // for. The next millisecond sends the retry.
  clock.advance(199);
  EXPECT_EQ(BusySlotCount(controller().requestSlots()), 0);
  EXPECT_EQ(data.resultRows.RowCount(), 0);
  clock.advance(1);
  EXPECT_EQ(BusySlotCount(controller().requestSlots()), 1);
  ASSERT_TRUE(waitForEnd());

  EXPECT_EQ(requestsFor("/x"), 2);
  ASSERT_EQ(data.resultRows.RowCount(), 1);
  EXPECT_EQ(data.resultRows[0].statusCode, 200);
  EXPECT_EQ(data.resultRows[0].reason, "OK");
}

// The waits are 30 seconds on the steady clock, so the scan is certain to be waiting when it is
// aborted. The last answers kept for /x and for the hop must then become rows, as they are all
// that is known about the two.
TEST_F(HostLimitTest, AbortDuringAWaitEndsAtOnceAndRecordsTheLastAnswers) {
  settings.StreamCount = 2;
  settings.retryAfterMax = 3;
  server.route("/x", ScriptedResponse::send(response("HTTP/1.1 429 Too Many Requests", "Retry-After: 30\r\n")));
  other.route("/r", ScriptedResponse::send(redirect("/hop")));
  other.route("/hop", ScriptedResponse::send(response("HTTP/1.1 503 Service Unavailable", "Retry-After: 30\r\n")));
  startScan({server.url("/x"), server.url("/y"), other.url("/r")});
  ASSERT_TRUE(waitFor([&] { return requestsTo(server, "/x") == 1 && requestsTo(other, "/hop") == 1; }));
  // The servers have received the requests but their answers may still be on the way. 100 ms of
  // event loop let them be read and put aside; without that, the abort could cut off a request
  // that has no answer to keep.
  runEventLoopFor(100);
  ASSERT_TRUE(controller().running());
  controller().AbortScan();

  EXPECT_FALSE(controller().running());
  EXPECT_EQ(view.messages, std::vector<std::string>{kAborted});
  // /y waited behind its paused host, unless it went first: either way it
  // is not lost.
  const int yRows = requestsTo(server, "/y");
  const bool queued = std::any_of(data.urlQueue.entries().begin(), data.urlQueue.entries().end(),
                                  [&](const QueueEntry& e) { return e.url == server.url("/y"); });
  EXPECT_EQ(queued + yRows, 1);
  const std::map<std::string, int> index = rowOf();
  // Three rows are certain: /x, /r and its hop. /y adds a fourth if the shuffle sent it before /x
  // paused the host. The same number runs through the checks that follow: finished are the two
  // chains and perhaps /y, but not the hop.
  ASSERT_EQ(index.size(), 3u + yRows);
  const trow& x = data.resultRows[index.at(server.url("/x"))];
  EXPECT_EQ(x.statusCode, 429);
  EXPECT_EQ(x.header, "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 30\r\n");
  EXPECT_FALSE(x.isRedirect);
  const trow& hop = data.resultRows[index.at(other.url("/hop"))];
  EXPECT_EQ(hop.statusCode, 503);
  EXPECT_TRUE(hop.isRedirect);
  const trow& origin = data.resultRows[index.at(other.url("/r"))];
  EXPECT_EQ(hop.chainId, origin.chainId);
  EXPECT_EQ(origin.redirects, "1 ");
  EXPECT_EQ(origin.finalUrl, other.url("/hop"));
  EXPECT_EQ(view.finishedPanel, "Finished: " + std::to_string(2 + yRows));
  EXPECT_EQ(view.urlsPanel, "URLs: 3  Redirects: 1");
  // Nothing more is sent or recorded.
  const size_t sent = server.requests().size() + other.requests().size();
  runEventLoopFor(300);
  EXPECT_EQ(server.requests().size() + other.requests().size(), sent);
  EXPECT_EQ(data.resultRows.RowCount(), 3 + yRows);
}

}  // namespace

namespace {

// The length is counted from the body as it is sent, so a packed body gets its packed size. The
// fields go between Content-Type and Content-Length and must bring their own line ends.
QByteArray htmlPage(const QByteArray& body, const QByteArray& fields = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" + fields +
         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A body packed as "Content-Encoding: deflate" (zlib's wrapping).
QByteArray deflated(const QByteArray& text) { return qCompress(text, 9).mid(4); }

// A null result can mean that the row has no signals, which some cases expect. A URL without any
// row also gives null, but fails the test on the way, so the two are not mixed up.
const PageSignals* pageOf(const ScanData& data, const std::string& url) {
  for (int i = 0; i < data.resultRows.RowCount(); ++i)
    if (data.resultRows[i].url == url) return data.resultRows[i].page;
  ADD_FAILURE() << "no row for " << url;
  return nullptr;
}

}  // namespace

// Each route answers in a way that could mislead the reading of the head, and the one scan covers
// them all. Title and robots come out in a set form: blanks are run together, "&amp;" is decoded,
// and NOINDEX is written small.
TEST_F(ScanTest, PageSignalsComeFromTheHeaderAndTheHeadOfHtmlAnswersOnly) {
  const QByteArray head =
      "<!doctype html><html><head><title>Old  &amp; new</title><link rel=canonical href=/canon>"
      "<meta name=robots content='NOINDEX'></head><body>";
  // A head of 10 MB that never ends: read up to the bound, the title in it.
  QByteArray endless = "<html><head><title>endless</title>";
  while (endless.size() < 10 * 1024 * 1024) endless += "<meta name=x content=y>";
  // A deflate bomb: a few KB that unpack to 64 MB of blanks after the title.
  const QByteArray bomb = deflated("<head><title>bomb</title>" + QByteArray(64 * 1024 * 1024, ' '));
  struct Case {
    const char* target;
    QByteArray response;
    std::optional<PageSignals> page;  // none: the row points to none
  };
  // In /plain the header's robots value comes before the one from the head. /header-only is no
  // HTML, so its Link field is used but the title in its body is not, and the 404 gets no signals
  // although it is HTML. A canonical inside a comment or with a javascript scheme is left out. The
  // last two hold head ends inside a comment or a script, and the canonical after them must still
  // be found.
  const std::vector<Case> cases = {
      {"/plain", htmlPage(head, "X-Robots-Tag: nofollow\r\n"), PageSignals{"", "nofollow, noindex", "Old & new"}},
      {"/chunked",
       "HTTP/1.1 200 OK\r\nContent-Type: application/xhtml+xml\r\nTransfer-Encoding: chunked\r\n\r\n" +
           QByteArray::number(static_cast<int>(head.size()), 16) + "\r\n" + head + "\r\n0\r\n\r\n",
       PageSignals{"", "noindex", "Old & new"}},
      {"/deflate", htmlPage(deflated(head), "Content-Encoding: deflate\r\n"), PageSignals{"", "noindex", "Old & new"}},
      {"/header-only",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nLink: </c>; rel=canonical\r\nContent-Length: 21\r\n\r\n"
       "<title>not a page</title>",
       PageSignals{"", "", ""}},
      {"/not-found", "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 20\r\n\r\n<title>404</title>",
       std::nullopt},
      {"/endless", htmlPage(endless), PageSignals{"", "", "endless"}},
      {"/bomb", htmlPage(bomb, "Content-Encoding: deflate\r\n"), PageSignals{"", "", "bomb"}},
      {"/comment", htmlPage("<head><title>c</title><!-- <link rel=canonical href=/x>"), PageSignals{"", "", "c"}},
      {"/script", htmlPage("<head><link rel=canonical href='javascript:alert(1)'><title>s</title>"),
       PageSignals{"", "", "s"}},
      // The head's end as a comment and a script hold it is no end.
      {"/false-ends",
       htmlPage("<head><title>f</title><!-- </head><body> --><script>x='</HEAD>'</script>"
                "<link rel=canonical href=/after></head><body>" + QByteArray(30000, 'x')),
       PageSignals{"", "", "f"}},
      // More false ends than are tried one by one: the text read is parsed whole.
      {"/many-false-ends",
       htmlPage("<head><title>m</title><!--" + QByteArray("<body>").repeated(40) +
                "--><link rel=canonical href=/after></head><body>"),
       PageSignals{"", "", "m"}},
  };
  std::vector<std::string> urls;
  for (const Case& c : cases) {
    server.route(c.target, ScriptedResponse::send(c.response));
    urls.push_back(server.url(c.target));
  }
  settings.pageSignals = true;
  startScan(urls);
  ASSERT_TRUE(waitForEnd(60000));
  EXPECT_TRUE(data.resultRows.pageSignalsTaken());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.target);
    const PageSignals* page = pageOf(data, urls[i]);
    // The canonical holds the server's port, which the table leaves out, so it is filled in on a
    // copy. The test on "false-ends" matches both targets that end that way.
    std::optional<PageSignals> expected = c.page;
    // Canonicals are resolved against the page.
    if (expected && std::string(c.target) == "/plain") expected->canonical = server.url("/canon");
    if (expected && std::string(c.target) == "/chunked") expected->canonical = server.url("/canon");
    if (expected && std::string(c.target) == "/deflate") expected->canonical = server.url("/canon");
    if (expected && std::string(c.target) == "/header-only") expected->canonical = server.url("/c");
    if (expected && std::string(c.target).ends_with("false-ends")) expected->canonical = server.url("/after");
    ASSERT_EQ(page != nullptr, expected.has_value());
    if (page) {
      EXPECT_EQ(*page, *expected);
    }
  }
  for (const trow& row : rows()) EXPECT_EQ(row.redirectType, RedirectType::None) << row.url;
}

// The loop's variable sets both options together: the first pass is a GET without page signals,
// the second a HEAD with them. In the second, robots comes from the X-Robots-Tag field, and the
// title stays empty because a HEAD brings no body to read.
TEST_F(ScanTest, HeadScansAndTheDefaultReadNoBodyAndRecordNoSignals) {
  server.route("/p", ScriptedResponse::send(htmlPage("<title>t</title>", "X-Robots-Tag: noindex\r\n")));
  for (bool head : {false, true}) {
    SCOPED_TRACE(head ? "HEAD, page signals on" : "GET, page signals off");
    settings.pageSignals = head;
    settings.UseHeadRequest = head;
    startScan({server.url("/p")});
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(data.resultRows.RowCount(), 1);
    const PageSignals* page = data.resultRows[0].page;
    // A HEAD still shows what the header says; nothing is read without the option.
    if (head) {
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(*page, (PageSignals{"", "noindex", ""}));
    } else {
      EXPECT_EQ(page, nullptr);
      EXPECT_FALSE(data.resultRows.pageSignalsTaken());
    }
  }
}

// A row's redirect type says how that row leads on, not how it was reached. So /header has
// RefreshHeader, /meta has MetaRefresh, and /final, where the chain ends, has None.
TEST_F(ScanTest, RefreshesWithinTheDelayAreHopsOfTheChain) {
  server.route("/header", ScriptedResponse::send("HTTP/1.1 200 OK\r\nRefresh: 0; url=/meta\r\nContent-Length: 0\r\n\r\n"));
  server.route("/meta", ScriptedResponse::send(htmlPage("<head><meta http-equiv=refresh content=\"0;URL='/final'\">")));
  server.route("/final", ScriptedResponse::send(htmlPage("<title>here</title>")));
  server.route("/self", ScriptedResponse::send(htmlPage("<meta http-equiv=refresh content='0; url=/self'>")));
  server.route("/later", ScriptedResponse::send(htmlPage("<meta http-equiv=refresh content='5; url=/final'>")));
  server.route("/both", ScriptedResponse::send(
                            "HTTP/1.1 301 Moved\r\nLocation: /final\r\nRefresh: 0;url=/meta\r\nContent-Length: 0\r\n\r\n"));
  settings.pageSignals = true;
  settings.followRefresh = true;
  settings.MaxRedirections = 3;
  startScan({server.url("/header"), server.url("/self"), server.url("/later"), server.url("/both")});
  ASSERT_TRUE(waitForEnd());
  std::map<std::string, std::vector<std::pair<std::string, RedirectType>>> chains;  // by origin URL: hop URL, type
  std::map<std::string, trow> origins;
  for (const trow& row : rows()) {
    // Rows of several chains are mixed in the table, so each one is put under the URL of its
    // chain's origin. The origin is looked up by chain id, and for the origin row itself this
    // gives the row again, which is why each list starts with the origin.
    const trow& origin = data.resultRows[data.resultRows.originRow(row.chainId)];
    chains[origin.url].push_back({row.url, row.redirectType});
    origins[origin.url] = origin;
  }
  using Hops = std::vector<std::pair<std::string, RedirectType>>;
  EXPECT_EQ(chains[server.url("/header")], (Hops{{server.url("/header"), RedirectType::RefreshHeader},
                                                  {server.url("/meta"), RedirectType::MetaRefresh},
                                                  {server.url("/final"), RedirectType::None}}));
  EXPECT_EQ(origins[server.url("/header")].finalUrl, server.url("/final"));
  EXPECT_EQ(origins[server.url("/header")].redirects, "2 ");
  EXPECT_EQ(origins[server.url("/header")].nextUrl, server.url("/meta"));
  // A refresh to itself is a loop, ended at the chain's limit.
  EXPECT_EQ(chains[server.url("/self")].size(), 4u);
  EXPECT_EQ(origins[server.url("/self")].redirects, "3  Loop");
  // A delay beyond the setting is no hop.
  EXPECT_EQ(chains[server.url("/later")], (Hops{{server.url("/later"), RedirectType::None}}));
  EXPECT_EQ(origins[server.url("/later")].finalUrl, "Original");
  // Location wins over a refresh.
  EXPECT_EQ(chains[server.url("/both")], (Hops{{server.url("/both"), RedirectType::Location},
                                                {server.url("/final"), RedirectType::None}}));
}

// The delay of 7 seconds equals the setting, which shows that the limit itself is still followed.
// The refresh in /meta has a delay of 0 but stands in the body, which is not read without page
// signals, so the one request for /final must come from /header.
TEST_F(ScanTest, WithoutPageSignalsOnlyTheRefreshHeaderIsFollowedAndTheDelayIsASetting) {
  server.route("/header", ScriptedResponse::send("HTTP/1.1 200 OK\r\nRefresh: 7;url=/final\r\nContent-Length: 0\r\n\r\n"));
  server.route("/meta", ScriptedResponse::send(htmlPage("<meta http-equiv=refresh content='0; url=/final'>")));
  settings.followRefresh = true;
  settings.refreshMaxDelay = 7;
  startScan({server.url("/header"), server.url("/meta")});
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(requestsFor("/final"), 1);
  for (const trow& row : rows()) {
    if (row.url == server.url("/header")) {
      EXPECT_EQ(row.nextUrl, server.url("/final"));
    }
    if (row.url == server.url("/meta")) {
      EXPECT_EQ(row.finalUrl, "Original");
    }
    EXPECT_EQ(row.page, nullptr);
  }
}

// The server promises 5000 bytes and stops after the title. Reading a page's head is covered by
// the timeout of 1 second, and when it strikes, the request is not a failure: the row keeps its
// status 200 and the title that had come in by then.
TEST_F(ScanTest, ReadingAPageHeadEndsAtTheTimeoutWithWhatCame) {
  manualClock = true;
  settings.ConnectionTimeout = 1;
  settings.pageSignals = true;
  // The head comes in part, then nothing.
  server.route("/trickle", ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                                          "Content-Length: 5000\r\n\r\n<head><title>partial</title>"));
  startScan({server.url("/trickle")});
  ASSERT_TRUE(waitFor([&] { return controller().requestSlots()[1].client->state() == HttpState::httpWaitingBody; }));
  clock.advance(999);
  EXPECT_EQ(BusySlotCount(controller().requestSlots()), 1);
  EXPECT_EQ(data.resultRows.RowCount(), 0);
  clock.advance(1);
  ASSERT_TRUE(waitForEnd());
  ASSERT_EQ(data.resultRows.RowCount(), 1);
  const trow& row = data.resultRows[0];
  EXPECT_EQ(row.statusCode, 200);
  ASSERT_NE(row.page, nullptr);
  EXPECT_EQ(row.page->title, "partial");
}
