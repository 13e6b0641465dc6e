/*
 * Tests the growing array of result rows and its index from chain ids to row numbers, and briefly
 * the set of checked URLs. Rows go in through a two-step protocol: nextRow() hands out a row to
 * fill, and commitRow() counts it and makes it visible to originRow() and chainRows(). The tests
 * follow that path through block growth, clearing, moving and a fill that is abandoned. Each test
 * builds its own array, so they share no state and can run in any order.
 */
#include "base/result_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/scan_data.h"

namespace {

// Appends a row the way recording does: fill the next row, then commit it.
void append(ResultRows& rows, const std::string& url, int chainId, bool isRedirect = false) {
  trow& row = rows.nextRow();
  row.url = url;
  row.chainId = chainId;
  row.isRedirect = isRedirect;
  // The chain id must be set before this call, since a row joins its chain on commit.
  rows.commitRow();
}

// The state of a row nobody has filled. The redirects field is text, so its cleared value is "0"
// and not an empty string.
void expectCleared(const trow& row) {
  EXPECT_EQ(row.url, "");
  EXPECT_EQ(row.header, "");
  EXPECT_EQ(row.reason, "");
  EXPECT_EQ(row.finalUrl, "");
  EXPECT_EQ(row.redirects, "0");
  EXPECT_EQ(row.statusCode, 0);
  EXPECT_EQ(row.size, 0);
  EXPECT_EQ(row.chainId, 0);
  EXPECT_EQ(row.responseTime, 0);
  EXPECT_FALSE(row.isRedirect);
}

TEST(ResultRows, StartsWithOneClearedBlock) {
  ResultRows rows;
  EXPECT_EQ(rows.length(), 100000);
  EXPECT_EQ(rows.RowCount(), 0);
  expectCleared(rows[0]);
  expectCleared(rows[99999]);
}

TEST(ResultRows, GrowsByABlockAtRow100001KeepingTheFirstRows) {
  ResultRows rows;
  // Row i gets chain id i + 1, so each id is unique and none is 0, the id of a cleared row.
  for (int i = 0; i < 100000; ++i) append(rows, "u" + std::to_string(i), i + 1);
  EXPECT_EQ(rows.length(), 100000);  // full, not yet grown
  // This row has index 100000, the first one past the block of 100000, so a second block must be
  // added: length 200000.
  append(rows, "u100000", 100001);
  EXPECT_EQ(rows.length(), 200000);
  EXPECT_EQ(rows.RowCount(), 100001);
  EXPECT_EQ(rows[0].url, "u0");
  EXPECT_EQ(rows[99999].url, "u99999");
  EXPECT_EQ(rows[99999].chainId, 100000);
  EXPECT_EQ(rows[100000].url, "u100000");
  expectCleared(rows[100001]);
  expectCleared(rows[199999]);
  EXPECT_EQ(rows.originRow(1), 0);
  EXPECT_EQ(rows.originRow(100001), 100000);
}

TEST(ResultRows, ClearRowsResetsEveryAllocatedRowAndNeverShrinks) {
  ResultRows rows;
  // One row more than a block holds, so that clearing has two blocks to go through.
  for (int i = 0; i < 100001; ++i) append(rows, "u", 5);
  rows.ClearRows();
  EXPECT_EQ(rows.RowCount(), 0);
  EXPECT_EQ(rows.length(), 200000);
  expectCleared(rows[0]);
  // Row 100000 was filled in the second block; row 150000 was allocated but never filled.
  expectCleared(rows[100000]);
  expectCleared(rows[150000]);
  EXPECT_EQ(rows.originRow(5), -1);
  EXPECT_TRUE(rows.chainRows(5).empty());
  // Appending starts again at index 0.
  append(rows, "again", 5);
  EXPECT_EQ(rows.originRow(5), 0);
  EXPECT_EQ(rows.chainRows(5), std::vector<int>{0});
}

TEST(ResultRows, ChainIndexSeesOnlyCommittedRowsInRecordingOrder) {
  ResultRows rows;
  append(rows, "http://a/", 1);
  append(rows, "http://b/", 2);
  append(rows, "http://a/hop1", 1, true);
  append(rows, "http://b/hop1", 2, true);
  append(rows, "http://a/hop2", 1, true);
  EXPECT_EQ(rows.originRow(1), 0);
  EXPECT_EQ(rows.chainRows(1), (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(rows.chainRows(2), (std::vector<int>{1, 3}));

  // A row being filled is not part of its chain until it is committed.
  trow& pending = rows.nextRow();
  pending.chainId = 3;
  pending.url = "http://c/";
  EXPECT_EQ(rows.originRow(3), -1);
  EXPECT_TRUE(rows.chainRows(3).empty());
  EXPECT_EQ(rows.RowCount(), 5);
  rows.commitRow();
  EXPECT_EQ(rows.originRow(3), 5);

  // Unknown ids, and the id 0 of the cleared rows beyond RowCount.
  EXPECT_EQ(rows.originRow(0), -1);
  EXPECT_EQ(rows.originRow(99), -1);
  EXPECT_TRUE(rows.chainRows(0).empty());
}

TEST(ResultRows, OriginIsTheFirstRowWithTheIdEvenWhenItIsAHop) {
  // A report may hold a hop row before its origin row: the first row wins.
  ResultRows rows;
  append(rows, "http://hop/", 4, true);
  append(rows, "http://origin/", 4);
  EXPECT_EQ(rows.originRow(4), 0);
}

TEST(ResultRows, MovedRowsTakeTheirChainsAlongAndLeaveAnEmptyArray) {
  ResultRows rows;
  append(rows, "http://a/", 1);
  append(rows, "http://a/hop", 1, true);
  ResultRows moved = std::move(rows);
  EXPECT_EQ(moved.RowCount(), 2);
  EXPECT_EQ(moved[1].url, "http://a/hop");
  EXPECT_EQ(moved.chainRows(1), (std::vector<int>{0, 1}));
  // The source is empty and takes rows again; moving back replaces them.
  EXPECT_EQ(rows.RowCount(), 0);
  expectCleared(rows[0]);
  append(rows, "http://b/", 2);
  EXPECT_EQ(rows.originRow(2), 0);
  rows = std::move(moved);
  EXPECT_EQ(rows.RowCount(), 2);
  EXPECT_EQ(rows[0].url, "http://a/");
  // Chain 2 was at row 0 before the assignment; an index left over from then would still answer 0.
  EXPECT_EQ(rows.originRow(2), -1);
}

TEST(ScanRecords, CheckedUrls) {
  CheckedUrls checked;
  checked.add("http://a/");
  // Differs from the first URL only in the case of scheme and host, so three adds count as two.
  checked.add("HTTP://A/");
  checked.add("http://b/");
  EXPECT_EQ(checked.count(), 2);
  checked.clear();
  EXPECT_EQ(checked.count(), 0);
}

}  // namespace

TEST(ResultRows, ARowFilledButNotCommittedIsHandedOutClearedAgain) {
  ResultRows rows;
  rows.nextRow().url = "half-read row";
  EXPECT_EQ(rows.RowCount(), 0);
  EXPECT_EQ(rows.originRow(0), -1);
  // Asking again without a commit must not bring back the abandoned text.
  EXPECT_EQ(rows.nextRow().url, "");
}
