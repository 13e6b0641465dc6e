/*
 * Checks how a redirect chain is judged by its end: the final class, last row, redirect count and
 * final URL, then the tallies, texts and columns built from them. The chains are made in memory,
 * most of them through a fixture that records an origin first and then adds hops under the same
 * chain id. Its calls return row indexes, and the tests hand these to the functions under test or
 * compare them with the last row found. One test fills its rows directly, to get redirect texts
 * that the fixture would not produce.
 */
#include "reports/final_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/expected_urls.h"
#include "scan/response_recording.h"

namespace {

// Rows recorded as the scan records them: an origin, then its hops, each
// hop moving the origin's final URL and redirect count on.
class Chains {
 public:
  // An origin row answered with status (header given) or, with status 0,
  // failed with reason (no header). Returns its index.
  int origin(int chainId, const std::string& url, int status, const std::string& next = {},
             const std::string& reason = "can't connect") {
    return add(chainId, url, status, next, reason, false);
  }
  int hop(int chainId, const std::string& url, int status, const std::string& next = {}) {
    // The hop's row has to be in place before the origin is updated, because the origin's redirect
    // count and final URL are to reflect this hop.
    const int row = add(chainId, url, status, next, "", true);
    UpdateChainOrigin(m_rows, chainId, url);
    return row;
  }
  const ResultRows& rows() const { return m_rows; }

 private:
  int add(int chainId, const std::string& url, int status, const std::string& next, const std::string& reason,
          bool isRedirect) {
    trow& row = m_rows.nextRow();
    row.chainId = chainId;
    row.url = url;
    row.isRedirect = isRedirect;
    row.statusCode = status == 0 ? 404 : status;  // a failed request is recorded as 404
    // The empty header tells a failure from a real 404, since both carry status code 404. Below, a
    // 404 with a header is expected as ClientError and one without as Failed.
    row.header = status == 0 ? "" : "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    row.reason = status == 0 ? reason : "X";
    row.nextUrl = next;
    // A row that names no next URL gets the kOriginalUrl marker. The chain test still expects the
    // row's own URL as the result's finalUrl, not the marker.
    row.finalUrl = next.empty() ? kOriginalUrl : next;
    m_rows.commitRow();
    return m_rows.RowCount() - 1;
  }

  ResultRows m_rows;
};

TEST(FinalResult, ClassesAreReadFromACommaSeparatedList) {
  struct Case {
    const char* list;
    std::vector<FinalClass> classes;  // empty: refused
    const char* message;
  };
  const Case cases[] = {
      {"4xx,5xx,failed,timeout,loop",
       {FinalClass::ClientError, FinalClass::ServerError, FinalClass::Failed, FinalClass::TimedOut, FinalClass::Loop},
       ""},
      {" LOOP , 2xx", {FinalClass::Loop, FinalClass::Success}, ""},
      {"3xx,other", {FinalClass::Redirect, FinalClass::Other}, ""},
      {"404", {}, "unknown class '404'"},
      {"4xx,,5xx", {}, "an empty class name"},
      {"", {}, "an empty class name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string error;
    const auto parsed = parseFinalClasses(c.list, error);
    if (c.classes.empty()) {
      EXPECT_FALSE(parsed);
      // With position 0, rfind can only match at the very start, so this asks whether the error
      // begins with the message. The next check wants the list of valid names in it too.
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
      EXPECT_NE(error.find("2xx, 3xx, 4xx, 5xx, failed, timeout, other and loop"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(parsed) << error;
    // Comparing sets makes the order of the names irrelevant, so " LOOP , 2xx" equals loop and 2xx
    // set in either order.
    FinalClassSet expected;
    for (FinalClass k : c.classes) expected.set(static_cast<size_t>(k));
    EXPECT_EQ(*parsed, expected);
  }
}

TEST(FinalResult, AChainEndsInItsLastRowsClassOrInALoop) {
  Chains chains;
  const int plain = chains.origin(1, "http://a.example/", 200);
  const int moved = chains.origin(2, "http://a.example/old", 301, "http://a.example/new");
  const int broken = chains.origin(3, "http://a.example/gone", 302, "http://b.example/x");
  const int looping = chains.origin(4, "http://a.example/l", 302, "http://a.example/m");
  const int failed = chains.origin(5, "http://down.example/", 0);
  const int timedOut = chains.origin(6, "http://slow.example/", 0, {}, kTimeoutReason);
  const int hopFailed = chains.origin(7, "http://a.example/f", 301, "http://down.example/f");
  const int odd = chains.origin(8, "http://a.example/odd", 102);
  // The hops come in between other chains' rows, as a scan records them.
  const int movedEnd = chains.hop(2, "http://a.example/new", 200);
  chains.hop(3, "http://b.example/x", 301, "http://b.example/y");
  const int brokenEnd = chains.hop(3, "http://b.example/y", 404);
  chains.hop(4, "http://a.example/m", 302, "http://A.example/L");
  // Chain 4 runs l, m, A.example/L and then names m again, which was already visited. The expected
  // result is a loop with two redirects that ends at this row.
  const int loopEnd = chains.hop(4, "http://A.example/L", 302, "http://a.example/m");
  // A hop is recorded with an empty reason, so chain 7 must be classed as Failed without help from
  // the reason text.
  const int hopFailedEnd = chains.hop(7, "http://down.example/f", 0);
  const ResultRows& rows = chains.rows();

  struct Case {
    int origin;
    FinalClass finalClass;
    int lastRow;
    int redirects;
    const char* finalUrl;
  };
  const Case cases[] = {
      {plain, FinalClass::Success, plain, 0, "http://a.example/"},
      {moved, FinalClass::Success, movedEnd, 1, "http://a.example/new"},
      {broken, FinalClass::ClientError, brokenEnd, 2, "http://b.example/y"},
      {looping, FinalClass::Loop, loopEnd, 2, "http://A.example/L"},
      {failed, FinalClass::Failed, failed, 0, "http://down.example/"},
      {timedOut, FinalClass::TimedOut, timedOut, 0, "http://slow.example/"},
      {hopFailed, FinalClass::Failed, hopFailedEnd, 1, "http://down.example/f"},
      {odd, FinalClass::Other, odd, 0, "http://a.example/odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rows[c.origin].url);
    const FinalResult result = finalResultOf(rows, c.origin);
    // One side is made a std::string so that the names are compared by content; two char pointers
    // would be compared as addresses.
    EXPECT_EQ(finalClassName(result.finalClass), std::string(finalClassName(c.finalClass)));
    EXPECT_EQ(result.lastRow, c.lastRow);
    EXPECT_EQ(result.redirects, c.redirects);
    EXPECT_EQ(result.loop, c.finalClass == FinalClass::Loop);
    EXPECT_EQ(result.finalUrl, c.finalUrl);
  }

  std::vector<GridLine> lines;
  for (const Case& c : cases) lines.push_back({c.origin});
  FinalClassSet failOn;
  for (FinalClass k : {FinalClass::ClientError, FinalClass::Failed, FinalClass::Loop, FinalClass::ServerError})
    failOn.set(static_cast<size_t>(k));
  const FinalTally tally = tallyFinalResults(lines, rows, failOn);
  // The four are broken, looping, failed and hopFailed. The timed-out chain has a class of its own
  // that is not in failOn, and ServerError is in failOn but has no match, so the text leaves it
  // out.
  EXPECT_EQ(tally.matching, 4);
  EXPECT_EQ(failOnText(tally, failOn), "4 URLs in --fail-on classes (4xx 1, failed 2, loop 1)");
  const FinalTally one = tallyFinalResults({{plain}, {broken}}, rows, failOn);
  EXPECT_EQ(failOnText(one, failOn), "1 URL in --fail-on classes (4xx 1)");
}

TEST(FinalResult, AnOriginWithoutHopsEndsAtItselfWhereAReportSharesItsChainId) {
  // A hand-made report may give several origin rows one chain id; their
  // redirect counts are the file's.
  ResultRows rows;
  const auto add = [&](const char* url, int status, const char* redirects, bool isRedirect) {
    trow& row = rows.nextRow();
    row.chainId = 1;
    row.url = url;
    row.statusCode = status;
    row.header = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
    row.redirects = redirects;
    row.isRedirect = isRedirect;
    rows.commitRow();
    return rows.RowCount() - 1;
  };
  // Following the shared chain id alone would end the first origin at the hop with status 500. It
  // must end at itself, while the second, with a redirect text of "1 ", goes on to the hop.
  const int first = add("http://a.example/", 200, "0", false);
  const int second = add("http://b.example/", 301, "1 ", false);
  const int hop = add("http://b.example/2", 500, "0", true);
  EXPECT_EQ(finalResultOf(rows, first).lastRow, first);
  EXPECT_EQ(finalResultOf(rows, first).finalClass, FinalClass::Success);
  EXPECT_EQ(finalResultOf(rows, second).lastRow, hop);
  EXPECT_EQ(finalResultOf(rows, second).finalClass, FinalClass::ServerError);
}

TEST(FinalResult, ARowEndsItsChainWhenNoFurtherHopWillBeRequested) {
  // Each row is judged right after it was recorded, as the scan announces it.
  Chains chains;
  constexpr int kLimit = 2;
  // The argument is evaluated first, so the row is already recorded when the lambda reads the
  // rows. With a limit of 2, the second hop of chain 1 ends it although it names a further
  // Location.
  const auto ends = [&](int row) { return endsChainWhileRecording(chains.rows(), row, kLimit); };
  EXPECT_FALSE(ends(chains.origin(1, "http://a.example/", 301, "http://a.example/2"))) << "an origin with a Location";
  EXPECT_TRUE(ends(chains.origin(2, "http://b.example/", 200))) << "an origin without one";
  EXPECT_TRUE(ends(chains.origin(4, "http://d.example/", 0))) << "an origin that failed";
  EXPECT_FALSE(ends(chains.hop(1, "http://a.example/2", 301, "http://a.example/3"))) << "a hop below the limit";
  EXPECT_TRUE(ends(chains.hop(1, "http://a.example/3", 301, "http://a.example/4"))) << "a hop at the limit";
  // A Location too long to request gets its row at once, before the scan
  // announces the row that named it.
  const int c = chains.origin(3, "http://c.example/", 301, "http://c.example/long");
  // This row is added before c is judged, so c already has a successor and does not end its chain.
  const int notRequested = chains.hop(3, "http://c.example/long", kUrlTooLongStatus);
  EXPECT_FALSE(ends(c)) << "a row whose unrequested hop came after it";
  EXPECT_TRUE(ends(notRequested)) << "the unrequested hop";
}

TEST(FinalResult, ExpectedUrlsAreCheckedAndWrittenAsTwoColumns) {
  Chains chains;
  const int reached = chains.origin(1, "http://a.example/old", 301, "http://a.example/new");
  chains.hop(1, "http://a.example/new", 200);
  const int missed = chains.origin(2, "http://a.example/x", 200);
  const int unmapped = chains.origin(3, "http://a.example/free", 200);
  // The map differs from the scanned URLs in case, OLD for old and A.example for a.example, and
  // the first origin must still count as reached. The third has no entry, so only two are checked.
  const ExpectedUrls map = ExpectedUrls::fromText(
      "http://a.example/OLD,http://A.example/new\nhttp://a.example/x,http://a.example/y\n");
  const std::vector<GridLine> lines{{reached}, {missed}, {unmapped}};
  const ExpectTally tally = tallyExpectations(lines, chains.rows(), map);
  EXPECT_EQ(tally.checked, 2);
  EXPECT_EQ(tally.missed, 1);
  EXPECT_EQ(expectText(tally), "1 of 2 URLs not at their --expect URL");

  const std::vector<CsvColumn> columns = expectationColumns(chains.rows(), map);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].caption, "Expected URL");
  EXPECT_EQ(columns[1].caption, "Expected Reached");
  const std::vector<std::vector<std::string>> cells{
      {"http://A.example/new", "True"}, {"http://a.example/y", "False"}, {"", ""}};
  // The expected column shows the URL as the map spells it, with the capital A. An origin without
  // an entry gets two empty cells rather than "False".
  for (size_t k = 0; k < lines.size(); ++k)
    EXPECT_EQ((std::vector<std::string>{columns[0].cell(lines[k].row), columns[1].cell(lines[k].row)}), cells[k]);
}

}  // namespace
