#include "base/safe_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <atomic>

#include "base/errors.h"
#include "testing/write_limits.h"

namespace {

const std::string kOld = "the earlier report\r\n";

// Pieces of 16 KB up to bytes in all, each filled with its own letter so
// that a piece written twice or lost shows.
NextPiece pieces(size_t bytes) {
  return [bytes, done = size_t(0)](std::string& piece) mutable {
    const size_t size = std::min<size_t>(16 << 10, bytes - done);
    piece.assign(size, static_cast<char>('a' + (done >> 14) % 26));
    done += size;
    return done < bytes;
  };
}

// The file's bytes against the expected ones, without printing megabytes.
::testing::AssertionResult holds(const QString& fileName, const std::string& expected) {
  const std::string bytes = readWholeFile(fileName);
  if (bytes == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << fileName.toStdString() << " holds " << bytes.size() << " bytes beginning \""
                                       << bytes.substr(0, 40) << "\", not " << expected.size() << " beginning \""
                                       << expected.substr(0, 40) << "\"";
}

std::string joined(const NextPiece& next) {
  std::string all, piece;
  for (bool more = true; more;) {
    piece.clear();
    more = next(piece);
    all += piece;
  }
  return all;
}

// A folder that takes no new file but holds a file the user may write (a
// shared folder where only the report was opened up, say): writing there
// cannot go through a temporary file beside the target.
class SafeWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("locked")));
    put(target(), kOld);
    ASSERT_EQ(chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("locked"))).constData(), 0555), 0);
  }
  void TearDown() override { chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("locked"))).constData(), 0755); }

  QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
  QString target() const { return path("locked/old.trelvo"); }

  static void put(const QString& fileName, const std::string& bytes) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
  }

  // The tests below mean nothing where the locked folder still takes a new
  // file (a file system that ignores modes).
  bool lockedFolderTakesNewFiles() {
    QFile probe(path("locked/probe"));
    if (!probe.open(QIODevice::NewOnly)) return false;
    probe.remove();
    return true;
  }

  QTemporaryDir m_dir;
};

TEST_F(SafeWriteTest, InPlaceWriteGivesExactlyTheNewBytes) {
  NoRootOverride noRoot;
  if (lockedFolderTakesNewFiles()) GTEST_SKIP() << "the folder's mode is not enforced here";
  const struct {
    const char* name;
    size_t bytes;
  } cases[] = {{"shorter than the earlier file", 5}, {"empty", 0}, {"many pieces", 3 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(target(), kOld);
    writeFileSafely(target(), pieces(c.bytes));
    EXPECT_TRUE(holds(target(), joined(pieces(c.bytes))));
  }
  EXPECT_EQ(QDir(path("locked")).entryList(QDir::Files), QStringList{QStringLiteral("old.trelvo")});
}

TEST_F(SafeWriteTest, AFailedInPlaceWriteLeavesTheEarlierFileAsItWas) {
  NoRootOverride noRoot;
  if (lockedFolderTakesNewFiles()) GTEST_SKIP() << "the folder's mode is not enforced here";
  const struct {
    const char* name;
    std::function<void(const QString& file)> write;
    const char* failing;  // the file the message names
  } cases[] = {
      {"the disk fills while the bytes are written",
       [](const QString& file) {
         FileSizeLimit full(64 << 10);
         writeFileSafely(file, pieces(1 << 20));
       },
       "old.trelvo"},
      {"the new bytes do not fit when they are put in place",
       [](const QString& file) {
         StagedFiles files;
         files.add(file, pieces(1 << 20));
         FileSizeLimit full(64 << 10);
         files.commit();
       },
       "old.trelvo"},
      {"another file of the set cannot be written",
       [this](const QString& file) {
         StagedFiles files;
         files.add(file, pieces(1 << 20));
         files.add(path("no/such/folder/out.csv"), "x");
       },
       "out.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.write(target());
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(c.failing), std::string::npos) << error.what();
    }
    EXPECT_TRUE(holds(target(), kOld));
  }
}

TEST_F(SafeWriteTest, CheckWritableNamesWhatStandsInTheWay) {
  NoRootOverride noRoot;
  if (lockedFolderTakesNewFiles()) GTEST_SKIP() << "the folder's mode is not enforced here";
  put(path("read-only.trelvo"), kOld);
  ASSERT_EQ(chmod(QFile::encodeName(path("read-only.trelvo")).constData(), 0444), 0);
  put(path("plain.txt"), kOld);
  const struct {
    const char* file;
    std::string reason;  // empty: the file can be written
  } cases[] = {
      {"new.csv", ""},
      {"locked/old.trelvo", ""},  // written in place
      {"locked/new.trelvo", "the folder \"" + path("locked").toStdString() + "\" is not writable"},
      {"read-only.trelvo", "it is not writable"},
      {"missing/new.csv", "the folder \"" + path("missing").toStdString() + "\" does not exist"},
      {"plain.txt/new.csv", "\"" + path("plain.txt").toStdString() + "\" is not a folder"},
      {"locked", "it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      checkWritable(path(c.file));
      EXPECT_EQ(c.reason, "");
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot write file \"" + path(c.file).toStdString() + "\": " + c.reason);
    }
  }
}

TEST_F(SafeWriteTest, NoFileIsReplacedUntilEveryFileIsWrittenAndChecked) {
  // Two folders, as a report and a CSV file on different disks; the second
  // file's bytes fit in the write buffer, so only flushing them finds the
  // full disk (and a flush that fails while the file is closed goes
  // unreported: the file would be put in place cut short).
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("one")));
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("two")));
  put(path("one/out.trelvo"), kOld);
  put(path("two/out.csv"), "old csv");
  try {
    FileSizeLimit full(4096);
    StagedFiles files;
    files.add(path("one/out.trelvo"), "new report");
    files.add(path("two/out.csv"), std::string(10000, 'x'));
    files.commit();
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(path("two/out.csv").toStdString()), std::string::npos) << error.what();
  }
  EXPECT_TRUE(holds(path("one/out.trelvo"), kOld));
  EXPECT_TRUE(holds(path("two/out.csv"), "old csv"));
  EXPECT_EQ(QDir(path("one")).entryList(QDir::Files), QStringList{QStringLiteral("out.trelvo")});
}

TEST_F(SafeWriteTest, AFileWrittenBitByBitAppearsOnlyWithTheOthers) {
  // Rows streamed while a scan runs, beside a report made at the end; the
  // folder that takes no new file is written in place on commit.
  NoRootOverride noRoot;
  put(path("rows.jsonl"), "old rows");
  const struct {
    const char* name;
    QString streamed;
  } cases[] = {{"beside its target", path("rows.jsonl")}, {"in a folder that takes no new file", target()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = readWholeFile(c.streamed);
    std::string expected;
    {
      StagedFiles files;
      const int file = files.begin(c.streamed);
      for (int k = 0; k < 1000; ++k) {
        const std::string line = "{\"row\":" + std::to_string(k) + "}\n";
        files.write(file, line);
        expected += line;
      }
      files.add(path("report.trelvo"), "report");
      EXPECT_TRUE(holds(c.streamed, before)) << "in place before the commit";
      files.commit();
    }
    EXPECT_TRUE(holds(c.streamed, expected));
    EXPECT_TRUE(holds(path("report.trelvo"), "report"));
  }

  // Not committed (the scan's other outputs failed): the old file stays.
  const std::string committed = readWholeFile(path("rows.jsonl"));
  {
    StagedFiles files;
    files.write(files.begin(path("rows.jsonl")), "lost");
  }
  EXPECT_TRUE(holds(path("rows.jsonl"), committed));
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("report.trelvo"), QStringLiteral("rows.jsonl")}));
}

TEST_F(SafeWriteTest, AStreamedFileThatFailedIsNeverPutInPlace) {
  // Beside its target, and in a folder that takes no new file, where the
  // bytes wait in a temporary file and commit() would copy them over.
  NoRootOverride noRoot;
  put(path("rows.jsonl"), kOld);
  for (const QString& streamed : {path("rows.jsonl"), target()}) {
    SCOPED_TRACE(streamed.toStdString());
    StagedFiles files;
    const int file = files.begin(streamed);
    {
      FileSizeLimit full(16 << 10);
      // Buffered writes fail once the buffer reaches the file.
      EXPECT_THROW(
          for (int k = 0; k < 100; ++k) files.write(file, std::string(1024, 'x')), Error);
    }
    // A later write and the commit refuse too, though the disk has room now.
    EXPECT_THROW(files.write(file, "more"), Error);
    try {
      files.commit();
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(QFileInfo(streamed).fileName().toStdString()), std::string::npos)
          << error.what();
    }
    EXPECT_TRUE(holds(streamed, kOld));
  }
}

// A named pipe or a device named as an output is written straight: a file
// renamed over it would put a plain file in place of the pipe (its reader
// waiting for ever) or of the device.
TEST(SafeWriteStraight, APipeGetsTheBytesAndStaysAPipe) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("rows.fifo")));
  // A second name of the pipe, to release the reader should the pipe be
  // replaced (the test then fails instead of hanging).
  const QByteArray spare = QFile::encodeName(dir.filePath(QStringLiteral("spare")));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
  ASSERT_EQ(::link(fifo.constData(), spare.constData()), 0);
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("rows.fifo")), dir.filePath(QStringLiteral("link"))));
  const std::string bytes = joined(pieces(3 << 20));
  const struct {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"a whole file", [&] { writeFileSafely(QFile::decodeName(fifo), pieces(3 << 20)); }},
      {"streamed through a symlink, beside another file",
       [&] {
         StagedFiles files;
         const int file = files.begin(dir.filePath(QStringLiteral("link")));
         for (size_t at = 0; at < bytes.size(); at += 1000) files.write(file, std::string_view(bytes).substr(at, 1000));
         files.add(dir.filePath(QStringLiteral("report.trelvo")), "report");
         files.commit();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    std::atomic<bool> done = false;
    std::thread reader([&] {
      const int fd = ::open(fifo.constData(), O_RDONLY);
      char buffer[65536];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
      ::close(fd);
      done = true;
    });
    try {
      c.write();
    } catch (const Error& error) {
      ADD_FAILURE() << error.what();
    }
    struct stat info {};
    ASSERT_EQ(::stat(fifo.constData(), &info), 0);
    const bool stillPipe = S_ISFIFO(info.st_mode);
    EXPECT_TRUE(stillPipe) << "the pipe was replaced";
    for (int fd; !stillPipe && !done;)
      if ((fd = ::open(spare.constData(), O_WRONLY | O_NONBLOCK)) >= 0) {
        ::close(fd);
        break;
      }
    reader.join();
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System),
            (QStringList{QStringLiteral("link"), QStringLiteral("report.trelvo"), QStringLiteral("rows.fifo"),
                         QStringLiteral("spare")}));
}

TEST(SafeWriteStraight, AFullDeviceIsAFailureAndStaysADevice) {
  // A device of our own where this process may make one (root), so that a
  // fault here could never replace the machine's /dev/full; otherwise
  // /dev/full itself, which a process without root cannot replace.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString device = dir.filePath(QStringLiteral("full"));
  if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    if (::geteuid() == 0) GTEST_SKIP() << "root that may not make a device";
    device = QStringLiteral("/dev/full");
  }
  for (size_t size : {size_t(10), size_t(3) << 20}) {
    SCOPED_TRACE(size);
    try {
      writeFileSafely(device, pieces(size));
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos) << error.what();
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(device).constData(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

}  // namespace
