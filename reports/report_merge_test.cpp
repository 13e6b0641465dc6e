/*
 * Checks the joining of reports through real files in a temporary directory. Each test writes
 * small inputs, stages the joined report in a StagedFiles and commits it, then looks at what is on
 * disk. One test follows the chain ids, the figures and the bytes of a join that succeeds; the
 * other makes the second input fail and checks that the file already under the output name
 * survives.
 */
#include "reports/report_merge.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "base/errors.h"
#include "reports/report_file.h"
#include "testing/separator_scope.h"

namespace {

// Each test gets a fixture of its own, so file names can repeat between tests: QTemporaryDir
// removes the directory when the fixture goes.
class ReportMergeTest : public ::testing::Test {
 protected:
  QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  // Writes a report of (url, chain id, hop) rows.
  void writeReport(const char* name, const std::vector<std::tuple<std::string, int, bool>>& table) {
    ResultRows rows;
    for (const auto& [url, chainId, hop] : table) {
      trow& row = rows.nextRow();
      row.url = url;
      row.header = "HTTP/1.1 200 OK\r\nServer: test\r\n";
      row.reason = "OK";
      row.finalUrl = "Original";
      row.statusCode = 200;
      row.size = -1;
      row.chainId = chainId;
      row.responseTime = 0.125;
      row.isRedirect = hop;
      rows.commitRow();
    }
    WriteReport(rows, path(name));
  }

  QTemporaryDir m_dir;
  SeparatorScope m_point{'.'};
};

TEST_F(ReportMergeTest, ShardsJoinWithTheirChainsRenumberedAndNothingLost) {
  // Both shards number their chains from 1, with hops between other rows.
  writeReport("a.trelvo", {{"http://a.example/1", 1, false},
                           {"http://a.example/2", 2, false},
                           {"http://a.example/1b", 1, true},
                           {"http://a.example/2b", 2, true},
                           {"http://a.example/1c", 1, true}});
  // Id 7 comes before 1 here, so numbering by value would give other ids than numbering by first
  // occurrence: 7 becomes 3 and 1 becomes 4.
  writeReport("b.trelvo", {{"http://b.example/7", 7, false}, {"http://b.example/1", 1, false}, {"http://b.example/7b", 7, true}});
  StagedFiles files;
  MergeCount count;
  mergeReports({path("a.trelvo"), path("b.trelvo")}, files, path("all.trelvo"), &count);
  files.commit();
  EXPECT_EQ(count.rows, 8);
  EXPECT_EQ(count.origins, 4);
  EXPECT_EQ(count.chains, 4);

  ResultRows merged;
  std::vector<int> origins;
  ReadReport(merged, path("all.trelvo"), [&](int row) { origins.push_back(row); });
  ASSERT_EQ(merged.RowCount(), 8);
  EXPECT_EQ(origins, (std::vector<int>{0, 1, 5, 6}));
  const std::vector<int> ids{1, 2, 1, 2, 1, 3, 4, 3};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(merged[k].chainId, ids[size_t(k)]) << k;
  EXPECT_EQ(merged.chainRows(3), (std::vector<int>{5, 7}));
  EXPECT_EQ(merged[7].url, "http://b.example/7b");

  // Apart from the chain ids, every row is written as it was read.
  std::string expected = readWholeFile(path("a.trelvo"));
  std::string b = readWholeFile(path("b.trelvo"));
  // The patterns take in the line breaks around the id and the line after it, so a 7 or 1 inside a
  // URL stays as it is.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"\r\n7\r\n0\r\n", "\r\n3\r\n0\r\n"},
                                                                                 {"\r\n1\r\n0\r\n", "\r\n4\r\n0\r\n"}})
    for (size_t at = b.find(from); at != std::string::npos; at = b.find(from, at + to.size())) b.replace(at, from.size(), to);
  EXPECT_EQ(readWholeFile(path("all.trelvo")), expected + b);
}

TEST_F(ReportMergeTest, AnInputThatCannotBeReadLeavesNoOutput) {
  writeReport("good.trelvo", {{"http://a.example/", 1, false}});
  std::string bad = readWholeFile(path("good.trelvo"));
  bad += bad;
  // Two copies of the one-row report make two rows, and rfind reaches the boolean of the last: row
  // 1 still converts, so the error has to name row 2.
  bad.replace(bad.rfind("False"), 5, "maybe");
  writeFileSafely(path("bad.trelvo"), bad);
  writeFileSafely(path("all.trelvo"), "old");
  struct Case {
    const char* input;
    std::string message;
  };
  const Case cases[] = {
      {"missing.trelvo", path("missing.trelvo").toStdString()},
      {"bad.trelvo", path("bad.trelvo").toStdString() +
                         ", row 2: Could not convert variant of type (String) into type (Boolean)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    try {
      StagedFiles files;
      // The good input goes first, so its row has already been taken when the second input fails;
      // even an error this late must leave the old output alone.
      mergeReports({path("good.trelvo"), path(c.input)}, files, path("all.trelvo"));
      files.commit();
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(readWholeFile(path("all.trelvo")), "old");
  }
}

}  // namespace
