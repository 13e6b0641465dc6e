#include "reports/scan_journal.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

#include "base/safe_write.h"
#include "reports/report_file.h"

namespace {

trow makeRow(const std::string& url, int chainId, bool isRedirect) {
  trow row;
  row.url = url;
  row.header = isRedirect ? "HTTP/1.1 200 OK\r\nServer: test\r\n" : "HTTP/1.1 301 Moved\r\nLocation: /b\r\n";
  row.reason = isRedirect ? "OK" : "Moved";
  row.finalUrl = "Original";
  row.host = "a.example";
  row.document = "/";
  row.protocol = "https";
  row.statusCode = isRedirect ? 200 : 301;
  row.size = -1;
  row.chainId = chainId;
  row.responseTime = 0.125;
  row.isRedirect = isRedirect;
  return row;
}

// Rows of chains 1..count: every odd chain has a hop, interleaved with the
// next chain's origin as a scan records them; chain 2 has TLS facts, chain
// 1 page signals and a meta refresh, chain 3 a Location without signals.
ResultRows scannedRows(int count) {
  ResultRows rows;
  rows.setTlsFactsTaken(true);
  rows.setPageSignalsTaken(true);
  const PageSignals* page = rows.keepPageSignals({"https://a.example/c", "noindex, nofollow", "A\ttitle"});
  RowTlsFacts facts;
  facts.facts = {"TLSv1.3", "TLS_AES_128_GCM_SHA256", "Test\tCA", 1900000000, true};
  facts.daysLeft = 42;
  const RowTlsFacts* kept = rows.keepTlsFacts(facts);
  for (int chain = 1; chain <= count; ++chain) {
    trow origin = makeRow("https://a.example/" + std::to_string(chain), chain, false);
    // Bytes a report line cannot hold as they are, in a header.
    if (chain == 3) origin.header += "X-Odd: tab\there <headerline> end\r\n";
    if (chain == 2) origin.tls = kept;
    if (chain == 1) {
      origin.redirectType = RedirectType::MetaRefresh;
      origin.page = page;
    }
    if (chain == 3) origin.redirectType = RedirectType::Location;
    rows.nextRow() = origin;
    rows.commitRow();
    if (chain % 2 == 0) {
      rows.nextRow() = makeRow("https://a.example/" + std::to_string(chain - 1) + "/b", chain - 1, true);
      rows.commitRow();
    }
  }
  return rows;
}

// The rows of whole chains first..last, in journal order, as a report's bytes.
std::string chainsText(const ResultRows& rows, const std::vector<int>& chains) {
  std::string text;
  for (int chain : chains)
    for (int row : rows.chainRows(chain)) appendReportRow(text, rows[row]);
  return text;
}

std::string rowsText(const ResultRows& rows) {
  std::string text;
  for (int row = 0; row < rows.RowCount(); ++row) appendReportRow(text, rows[row]);
  return text;
}

JournalStart sampleStart() {
  return {"Streams: 8, Timeout: 30", true, true, {"--csv", "out.csv", "list.txt"}, "/tmp",
          {"https://a.example/1", "https://x/"}};
}

// Writes bytes as the whole file, without the safe write's syncs (the cut
// test writes thousands of files).
void writePlain(const std::string& file, std::string_view bytes) {
  QFile out(QString::fromStdString(file));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(out.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

struct Written {
  std::string file;
  std::vector<std::uint64_t> recordEnds;  // after the start record, after each chain
};

// A journal of the chains (which must have ended), flushed after each.
Written writeJournal(const QTemporaryDir& dir, const ResultRows& rows, const std::vector<int>& chains) {
  Written written{dir.filePath(QStringLiteral("scan.journal")).toStdString(), {}};
  auto writer = ScanJournalWriter::create(written.file, sampleStart());
  written.recordEnds.push_back(QFile(QString::fromStdString(written.file)).size());
  for (int chain : chains) {
    writer->addChain(rows, chain);
    EXPECT_TRUE(writer->flush(false));
    written.recordEnds.push_back(QFile(QString::fromStdString(written.file)).size());
  }
  return written;
}

TEST(ScanJournal, RoundTripKeepsRowsStartTlsFactsAndPageSignals) {
  QTemporaryDir dir;
  const ResultRows rows = scannedRows(4);
  // Chain order as chains end, not as their origins came.
  const Written written = writeJournal(dir, rows, {2, 1, 4, 3});
  ResultRows read;
  const JournalContents contents = readJournal(written.file, read);
  EXPECT_EQ(contents.chains, 4);
  EXPECT_EQ(contents.validBytes, contents.fileBytes);
  EXPECT_EQ(contents.start.settingsSummary, sampleStart().settingsSummary);
  EXPECT_EQ(contents.start.arguments, sampleStart().arguments);
  EXPECT_EQ(contents.start.urls, sampleStart().urls);
  EXPECT_EQ(contents.start.workingFolder, "/tmp");
  EXPECT_TRUE(read.tlsFactsTaken());
  EXPECT_EQ(rowsText(read), chainsText(rows, {2, 1, 4, 3}));
  ASSERT_NE(read[0].tls, nullptr);
  EXPECT_EQ(read[0].tls->facts.issuer, "Test CA");
  EXPECT_EQ(read[0].tls->facts.notAfterUnix, 1900000000);
  EXPECT_EQ(read[0].tls->daysLeft, 42);
  EXPECT_EQ(read[1].tls, nullptr);
  // Chain 1's origin is row 1, chain 3's row 4.
  EXPECT_TRUE(read.pageSignalsTaken());
  ASSERT_NE(read[1].page, nullptr);
  EXPECT_EQ(*read[1].page, (PageSignals{"https://a.example/c", "noindex, nofollow", "A title"}));
  EXPECT_EQ(read[1].redirectType, RedirectType::MetaRefresh);
  EXPECT_EQ(read[4].redirectType, RedirectType::Location);
  EXPECT_EQ(read[4].page, nullptr);
  EXPECT_EQ(read[0].redirectType, RedirectType::None);
  EXPECT_EQ(read[0].page, nullptr);
  // The chain index is whole again: the hop follows its origin.
  EXPECT_EQ(read.chainLength(1), 2);
}

// A power cut may leave any prefix of the file: every cut gives exactly the
// chains whose records are whole before it, and a cut inside the start
// record is no journal at all. Going on from the cut appends after the last
// whole record, so the torn bytes never come back as a row.
TEST(ScanJournal, EveryCutKeepsTheWholeRecordsAndResumesAfterThem) {
  QTemporaryDir dir;
  const ResultRows rows = scannedRows(4);
  const std::vector<int> order{1, 2, 3, 4};
  const Written written = writeJournal(dir, rows, order);
  const std::string bytes = readWholeFile(QString::fromStdString(written.file));
  const std::string cutFile = dir.filePath(QStringLiteral("cut.journal")).toStdString();
  int cuts = 0;
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    writePlain(cutFile, std::string_view(bytes).substr(0, cut));
    ResultRows read;
    if (cut < written.recordEnds[0]) {
      EXPECT_THROW(readJournal(cutFile, read), Error);
      continue;
    }
    const JournalContents contents = readJournal(cutFile, read);
    size_t whole = 0;
    while (whole < order.size() && written.recordEnds[whole + 1] <= cut) ++whole;
    ASSERT_EQ(contents.chains, int(whole));
    EXPECT_EQ(contents.validBytes, written.recordEnds[whole]);
    EXPECT_EQ(rowsText(read), chainsText(rows, std::vector<int>(order.begin(), order.begin() + long(whole))));
    // A few cuts go on: the next chain lands after the last whole record.
    if (cut % 97 == 0 || cut == bytes.size() - 1) {
      ++cuts;
      {
        auto writer = ScanJournalWriter::resume(cutFile, contents.validBytes);
        writer->addChain(rows, 4);
        ASSERT_TRUE(writer->flush(true));
      }
      ResultRows again;
      const JournalContents after = readJournal(cutFile, again);
      EXPECT_EQ(after.chains, int(whole) + 1);
      EXPECT_EQ(after.validBytes, after.fileBytes);
      std::vector<int> expected(order.begin(), order.begin() + long(whole));
      expected.push_back(4);
      EXPECT_EQ(rowsText(again), chainsText(rows, expected));
    }
  }
  EXPECT_GT(cuts, 0);
}

// A record damaged in place (a bad sector, a stray write) fails its
// checksum: reading stops there, the chains before it are kept.
TEST(ScanJournal, ADamagedRecordEndsTheReadingThere) {
  QTemporaryDir dir;
  const ResultRows rows = scannedRows(4);
  const Written written = writeJournal(dir, rows, {1, 2, 3, 4});
  std::string bytes = readWholeFile(QString::fromStdString(written.file));
  struct Case {
    const char* name;
    size_t at;  // the byte changed
    int chainsLeft;
  };
  const Case cases[] = {
      {"a byte of the second chain's rows", size_t(written.recordEnds[1] + 20), 1},
      {"the length of the third chain's record", size_t(written.recordEnds[2]), 2},
      {"the checksum of the last record", size_t(written.recordEnds[3] + 5), 3},
      {"the start record", 30, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = bytes;
    damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x20);
    writePlain(written.file, damaged);
    ResultRows read;
    if (c.chainsLeft < 0) {
      EXPECT_THROW(readJournal(written.file, read), Error);
      continue;
    }
    const JournalContents contents = readJournal(written.file, read);
    EXPECT_EQ(contents.chains, c.chainsLeft);
    EXPECT_EQ(contents.validBytes, written.recordEnds[size_t(c.chainsLeft)]);
  }
}

// A disk that fills up: the write fails with a message naming the file and
// the space left; the journal holds its whole records up to there, and
// nothing is written after the failure.
TEST(ScanJournal, AFullDiskStopsTheJournalWithWholeRecordsKept) {
  QTemporaryDir dir;
  const QByteArray mountPoint = QFile::encodeName(dir.filePath(QStringLiteral("small")));
  ASSERT_EQ(::mkdir(mountPoint.constData(), 0700), 0);
  if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
  struct Unmount {
    const char* at;
    ~Unmount() { ::umount2(at, MNT_DETACH); }
  } unmount{mountPoint.constData()};

  ResultRows rows = scannedRows(2);
  // A chain far larger than the file system: its record cannot fit.
  rows.at(0).header += std::string(40 * 1024, 'x') + "\r\n";
  const std::string file = mountPoint.toStdString() + "/scan.journal";
  auto writer = ScanJournalWriter::create(file, sampleStart());
  int written = 0;
  for (; written < 100; ++written) {
    writer->addChain(rows, 2);
    writer->addChain(rows, 1);
    if (!writer->flush(true)) break;
  }
  ASSERT_LT(written, 100);
  EXPECT_NE(writer->error().find(file), std::string::npos) << writer->error();
  EXPECT_NE(writer->error().find(std::strerror(ENOSPC)), std::string::npos) << writer->error();
  EXPECT_NE(writer->error().find("free)"), std::string::npos) << writer->error();
  const auto sizeAfterFailure = QFile(QString::fromStdString(file)).size();
  writer->addChain(rows, 2);
  EXPECT_FALSE(writer->flush(true));
  EXPECT_EQ(QFile(QString::fromStdString(file)).size(), sizeAfterFailure);

  // The whole records before the failure are all there: those of the
  // flushes that passed, and any that fit before the disk was full.
  ResultRows read;
  const JournalContents contents = readJournal(file, read);
  EXPECT_GE(contents.chains, 2 * written);
  EXPECT_LT(contents.chains, 2 * written + 2);
  std::vector<int> expected;
  for (int k = 0; k < contents.chains; ++k) expected.push_back(k % 2 ? 1 : 2);
  EXPECT_TRUE(rowsText(read) == chainsText(rows, expected));
}

}  // namespace
