/*
 * Checks the comparison of two scans from saved reports through to its CSV, JSON Lines and plain
 * text outputs. A test describes its scans as chains of URLs and statuses; the fixture turns them
 * into result rows, links the hops to their origins and saves them, and the functions under test
 * read those files back. The expected kinds, counts and texts therefore depend on what survives in
 * a report as well as on the comparison itself. Reports must be written before they are compared
 * or damaged. The folder belongs to the fixture object, which is made anew for a test, so tests
 * share no files.
 */
#include "reports/scan_compare.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "reports/report_file.h"
#include "scan/response_recording.h"
#include "testing/separator_scope.h"

namespace {

// A chain as a scan records it: the origin's status and URL, then each
// hop's; 0 for a request that failed.
struct Chain {
  // The origin's URL comes from here; the first entry of hops gives only the origin's status, so
  // its text is left empty in the tests.
  std::string url;
  std::vector<std::pair<std::string, int>> hops;  // the origin first
};

class ScanCompareTest : public ::testing::Test {
 protected:
  QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  // Writes the chains as a report, each hop after all origins (as hops come
  // in between other rows in a scan).
  void writeReport(const char* name, const std::vector<Chain>& chains) {
    ResultRows rows;
    // A status of 0 is stored as 404 with an empty header, while a real 404 gets a header line.
    // The header is thus the only thing that tells a failed request from a 404 answer here. A hop
    // is linked to its origin only after commitRow has added its row.
    const auto add = [&](int chainId, const std::string& url, int status, const std::string& next, bool hop) {
      trow& row = rows.nextRow();
      row.chainId = chainId;
      row.url = url;
      row.isRedirect = hop;
      row.statusCode = status == 0 ? 404 : status;
      row.header = status == 0 ? "" : "HTTP/1.1 " + std::to_string(status) + " X\r\n";
      row.nextUrl = next;
      row.finalUrl = next.empty() ? kOriginalUrl : next;
      rows.commitRow();
      if (hop) UpdateChainOrigin(rows, chainId, url);
    };
    // Gives the URL that row k redirects to, or an empty text for the chain's last row, which add
    // then marks with kOriginalUrl as its final URL.
    const auto next = [](const Chain& chain, size_t k) {
      return k + 1 < chain.hops.size() ? chain.hops[k + 1].first : std::string();
    };
    // Chain ids start at 1 and follow the order of chains; the second pass must use the same
    // numbers so that its hops find these origins.
    for (size_t c = 0; c < chains.size(); ++c)
      add(int(c) + 1, chains[c].url, chains[c].hops[0].second, next(chains[c], 0), false);
    for (size_t c = 0; c < chains.size(); ++c)
      for (size_t k = 1; k < chains[c].hops.size(); ++k)
        add(int(c) + 1, chains[c].hops[k].first, chains[c].hops[k].second, next(chains[c], k), true);
    WriteReport(rows, path(name));
  }

  QTemporaryDir m_dir;
  SeparatorScope m_point{'.'};
};

TEST_F(ScanCompareTest, EachKindOfChangeIsFoundPerOriginUrl) {
  const std::string a = "http://a.example/";
  writeReport("old.trelvo", {
      {a + "same", {{"", 200}}},
      {a + "Case", {{"", 301}, {a + "case-new", 200}}},
      {a + "broke", {{"", 301}, {a + "broke-new", 200}}},
      {a + "moved", {{"", 301}, {a + "x", 200}}},
      {a + "loop", {{"", 302}, {a + "l2", 302}, {a + "loop", 302}}},
      {a + "fixed-loop", {{"", 200}}},
      {a + "gone", {{"", 200}}},
      {a + "down", {{"", 0}}},
      {a + "code", {{"", 301}, {a + "code2", 200}}},
  });
  // Each URL here differs from the earlier report in a chosen way. For example, broke keeps its
  // own 301 but now ends at 404 instead of 200, code changes from 301 to 302 but still ends at
  // 200, and Case differs only in letter case, both in its URL and in its final one.
  writeReport("new.trelvo", {
      {a + "same", {{"", 200}}},
      {a + "case", {{"", 301}, {a + "CASE-new", 200}}},
      {a + "broke", {{"", 301}, {a + "broke-new", 404}}},
      {a + "moved", {{"", 301}, {a + "y", 200}}},
      {a + "loop", {{"", 200}}},
      {a + "fixed-loop", {{"", 302}, {a + "f2", 302}, {a + "fixed-loop", 302}}},
      {a + "down", {{"", 404}}},  // a 404 answer, where a failure was recorded as 404
      {a + "code", {{"", 302}, {a + "code2", 200}}},
      {a + "new", {{"", 200}}},
  });
  const ScanComparison comparison = compareReports(path("old.trelvo"), path("new.trelvo"));
  std::map<std::string, std::vector<std::string>> kinds;
  // A URL goes under the later report's spelling, except a gone one, which has no after and takes
  // the earlier spelling. Since k counts up, the names of a URL come in the order of ChangeKind,
  // and the expected lists have to keep that order.
  for (const OriginChange& change : comparison.changes)
    for (int k = 0; k < kChangeKindCount; ++k)
      if (change.has(ChangeKind(k)))
        kinds[std::string(change.after ? change.after->url : change.before->url)].push_back(changeKindName(ChangeKind(k)));
  const std::map<std::string, std::vector<std::string>> expected{
      {a + "broke", {"status"}},
      {a + "moved", {"final_url"}},
      // A loop that comes back to its origin ends at the origin's URL.
      {a + "loop", {"status", "chain_length", "loop_disappeared"}},
      {a + "fixed-loop", {"status", "chain_length", "loop_appeared"}},
      {a + "gone", {"gone"}},
      {a + "down", {"status"}},
      {a + "code", {"status"}},
      {a + "new", {"new"}},
  };
  EXPECT_EQ(kinds, expected);
  // The counts are in the order of ChangeKind. The five status changes are broke, loop,
  // fixed-loop, down and code; a URL with several kinds adds to several counts, so their sum, 12,
  // is more than the 8 changed URLs.
  EXPECT_EQ(comparison.counts, (std::array<int, kChangeKindCount>{1, 1, 5, 1, 2, 1, 1}));
  EXPECT_EQ(comparison.unchanged, 2) << "same, and Case matched ignoring case";
  EXPECT_EQ(comparisonCountsText(comparison),
            "new 1, gone 1, status changed 5, final URL changed 1, chain length changed 2, loop appeared 1, "
            "loop disappeared 1; 2 unchanged");
  // In URL order, ignoring case.
  std::vector<std::string> order;
  for (const OriginChange& change : comparison.changes)
    order.push_back(std::string(change.after ? change.after->url : change.before->url));
  // A plain byte order is enough for this check, as the changed URLs are all in lower case.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

  const std::string csv = joinPieces(comparisonCsvPieces(comparison));
  EXPECT_EQ(csv.substr(0, csv.find("\r\n") + 2),
            "\"URL\",\"Changes\",\"Old Status\",\"New Status\",\"Old Final Status\",\"New Final Status\","
            "\"Old Final URL\",\"New Final URL\",\"Old Redirects\",\"New Redirects\",\"Old Loop\",\"New Loop\"\r\n");
  // The row shows that a change in the chain's end alone counts as a status change: both origin
  // statuses are 301, and only the final ones differ, 200 against 404.
  EXPECT_NE(csv.find("\r\n\"" + a + "broke\",\"status changed\",\"301\",\"301\",\"200\",\"404\",\"" + a +
                     "broke-new\",\"" + a + "broke-new\",\"1\",\"1\",\"False\",\"False\"\r\n"),
            std::string::npos)
      << csv;
  // Both sides were stored with status 404; the earlier one had no response header and must read
  // as failed, or the change would look like none.
  EXPECT_NE(csv.find("\r\n\"" + a + "down\",\"status changed\",\"failed\",\"404\","), std::string::npos) << csv;
  // A gone URL leaves the fields of the later report empty rather than 0 or False. Without
  // redirects its old final URL is its own URL.
  EXPECT_NE(csv.find("\r\n\"" + a + "gone\",\"gone\",\"200\",\"\",\"200\",\"\",\"" + a + "gone\",\"\",\"0\",\"\","
                     "\"False\",\"\"\r\n"),
            std::string::npos)
      << csv;

  const std::string jsonl = joinPieces(comparisonJsonlPieces(comparison));
  std::vector<QJsonObject> objects;
  // Each pass parses one line as a document of its own; the step past end relies on a newline
  // after the last object too.
  for (size_t at = 0; at < jsonl.size();) {
    const size_t end = jsonl.find('\n', at);
    QJsonParseError error;
    objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(jsonl.substr(at, end - at)), &error).object());
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    at = end + 1;
  }
  // The lookups below use a position in order as an index into objects, which holds only while
  // both have one entry a change, in the same order.
  ASSERT_EQ(objects.size(), comparison.changes.size());
  // The old chain went from loop to l2 and back to loop, which makes two redirects; the new one
  // answers 200 at once.
  const QJsonObject& loop = objects[std::find(order.begin(), order.end(), a + "loop") - order.begin()];
  EXPECT_EQ(loop.value("changes").toArray().size(), 3);
  EXPECT_EQ(loop.value("old").toObject().value("result").toString(), "loop");
  EXPECT_EQ(loop.value("old").toObject().value("redirects").toInt(), 2);
  EXPECT_EQ(loop.value("new").toObject().value("result").toString(), "2xx");
  EXPECT_TRUE(objects[std::find(order.begin(), order.end(), a + "new") - order.begin()].value("old").isNull());

  const std::string text = joinPieces(comparisonTextPieces(comparison));
  EXPECT_NE(text.find(a + "moved\tfinal_url\t301>200 " + a + "x (1 redirect)\t301>200 " + a + "y (1 redirect)\n"),
            std::string::npos)
      << text;
}

TEST_F(ScanCompareTest, DuplicatesInAReportCountOnceAndAnUnreadableReportIsNamed) {
  const std::string a = "http://a.example/";
  // The two URLs differ only in case and have different statuses, so the 200 expected below shows
  // that the first row won and not the last.
  writeReport("dup.trelvo", {{a + "x", {{"", 200}}}, {a + "X", {{"", 404}}}});
  const ReportOutcomes outcomes = readOutcomes(path("dup.trelvo"));
  ASSERT_EQ(outcomes.origins.size(), 1u);
  EXPECT_EQ(outcomes.origins[0].status, 200);

  // A URL listed many times among others: the first of it is kept, and
  // the comparison pairs each URL once.
  std::vector<Chain> many;
  // By k % 3 the URLs run x, Y, y, x and so on, which makes 300 rows but two distinct URLs. The
  // status tells which row was kept: x first appears at k = 0 with 200, Y at k = 1 with 201.
  for (int k = 0; k < 300; ++k) many.push_back({a + (k % 3 == 1 ? "Y" : k % 3 ? "y" : "x"), {{"", 200 + k % 100}}});
  writeReport("many.trelvo", many);
  const ReportOutcomes kept = readOutcomes(path("many.trelvo"));
  ASSERT_EQ(kept.origins.size(), 2u);
  EXPECT_EQ(kept.origins[0].status, 200);
  EXPECT_EQ(kept.origins[1].status, 201);
  const ScanComparison same = compareReports(path("many.trelvo"), path("many.trelvo"));
  EXPECT_TRUE(same.changes.empty());
  EXPECT_EQ(same.unchanged, 2);

  std::string bad = readWholeFile(path("dup.trelvo"));
  // The last False in the file belongs to the second row, hence the row 2 in the expected
  // messages. The replacement has the same length, so nothing else in the file moves.
  bad.replace(bad.rfind("False"), 5, "maybe");
  writeFileSafely(path("bad.trelvo"), bad);
  // The damaged report is tried on both sides, since the two are read in separate threads and an
  // error from either one must reach the caller with its own file named.
  for (const auto& [before, after, message] :
       std::vector<std::tuple<const char*, const char*, std::string>>{
           {"dup.trelvo", "bad.trelvo", path("bad.trelvo").toStdString() + ", row 2: Could not convert"},
           {"bad.trelvo", "dup.trelvo", path("bad.trelvo").toStdString() + ", row 2: Could not convert"},
           {"missing.trelvo", "dup.trelvo", path("missing.trelvo").toStdString()}}) {
    try {
      compareReports(path(before), path(after));
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

TEST_F(ScanCompareTest, RowsInMemoryCompareAsTheReportTheyAreSavedAsAndTheCsvTakesChosenKinds) {
  const std::string a = "http://a.example/";
  writeReport("old.trelvo", {{a + "same", {{"", 200}}},
                             {a + "moved", {{"", 301}, {a + "x", 200}}},
                             {a + "down", {{"", 0}}},
                             {a + "gone", {{"", 200}}}});
  // DOWN has to pair with down from the earlier report, and the second new has to be dropped;
  // otherwise the counts or the CSV below would differ.
  writeReport("new.trelvo", {{a + "same", {{"", 200}}},
                             {a + "moved", {{"", 301}, {a + "y", 302}, {a + "z", 503}}},
                             {a + "DOWN", {{"", 200}}},
                             {a + "new", {{"", 200}}},
                             {a + "new", {{"", 404}}}});
  ResultRows rows;
  ReadReport(rows, path("new.trelvo"), [](int) {});
  const ScanComparison fromFiles = compareReports(path("old.trelvo"), path("new.trelvo"));
  // Only the later side comes from memory; the earlier one is read from its file in both
  // comparisons, so a difference can come only from outcomesOfRows.
  const ScanComparison fromRows = compareOutcomes(readOutcomes(path("old.trelvo")), outcomesOfRows(rows));
  EXPECT_EQ(fromRows.counts, fromFiles.counts);
  EXPECT_EQ(fromRows.unchanged, 1);
  const std::string csv = joinPieces(comparisonCsvPieces(fromRows));
  EXPECT_EQ(csv, joinPieces(comparisonCsvPieces(fromFiles)));
  // The new URL listed twice counts once, as its first row says.
  EXPECT_NE(csv.find("\r\n\"" + a + "new\",\"new\",\"\",\"200\","), std::string::npos) << csv;

  // Only the changes of the kinds asked for, under the same captions.
  const unsigned goneOrNew = 1u << int(ChangeKind::Gone) | 1u << int(ChangeKind::New);
  const std::string chosen = joinPieces(comparisonCsvPieces(fromRows, goneOrNew));
  EXPECT_EQ(chosen.substr(0, chosen.find("\r\n")), csv.substr(0, csv.find("\r\n")));
  // Three line ends are the captions, gone and new; the changes of moved and down are left out.
  EXPECT_EQ(std::count(chosen.begin(), chosen.end(), '\n'), 3) << chosen;
  EXPECT_NE(chosen.find("\"" + a + "gone\""), std::string::npos);
  EXPECT_EQ(chosen.find("\"" + a + "moved\""), std::string::npos);
  // The table's fields are the CSV's, before quoting.
  const auto moved = std::find_if(fromRows.changes.begin(), fromRows.changes.end(),
                                  [&](const OriginChange& change) { return change.after && change.after->url == a + "moved"; });
  ASSERT_NE(moved, fromRows.changes.end());
  // The chain of moved grew from one redirect to two and ends at z with 503 instead of at x with
  // 200, which gives three kinds at once. Fields 5 and 7 are the new final status and URL, counted
  // from 0.
  const auto fields = comparisonFields(*moved);
  EXPECT_EQ(fields[1], "status changed, final URL changed, chain length changed");
  EXPECT_EQ(fields[5], "503");
  EXPECT_EQ(fields[7], a + "z");
  EXPECT_STREQ(comparisonFieldCaption(7), "New Final URL");
}

}  // namespace
