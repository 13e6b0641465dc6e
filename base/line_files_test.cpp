/*
 * Checks the line rules, saving, and what is left on disk when a write fails, using real files in
 * a temporary folder. One table of byte strings is run through the whole-file reader,
 * splitIntoLines and FileLines, so the separate line-end searches behind them must agree. The
 * writing tests read the raw bytes back, since reading by lines would hide which line break was
 * written. The failure tests look at both the error raised and the files that remain.
 */
#include "base/line_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/safe_write.h"
#include "testing/write_limits.h"

namespace {

using Lines = std::vector<std::string>;

// A temporary folder with helpers to put bytes into files and read them back.
class LineFilesTest : public ::testing::Test {
 protected:
  QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  // A failed ASSERT returns from this helper only; the calling test still goes on.
  void writeBytes(const QString& fileName, const std::string& bytes) {
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  }

  std::string readBytes(const QString& fileName) {
    QFile file(fileName);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return file.readAll().toStdString();
  }

  // gtest builds the fixture anew for each test, so every test starts with an empty folder,
  // removed again with the object.
  QTemporaryDir m_dir;
};

// The first case shows the main rule: in a, CR, LF, CR, b, LF, c the first CR joins the LF after
// it as one break, while the second stands before b and ends an empty line by itself.
TEST_F(LineFilesTest, LineBreaksAndTheEndOfText) {
  const struct {
    const char* name;
    // A std::string, so that cases holding a byte 0 can pass their length; a plain literal would
    // be cut there. The 9 in "NUL ends the text" counts a, CR, LF, b, byte 0, c, CR, LF and d.
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR LF, lone CR, lone LF", "a\r\n\rb\nc", {"a", "", "b", "c"}},
      {"the example file", "a\r\n\rb\n", {"a", "", "b"}},
      {"no break after the last line", "a\r\n\rb", {"a", "", "b"}},
      {"break at the end makes no empty line", "a\r\n", {"a"}},
      {"only a break", "\r\n", {""}},
      {"two breaks", "\n\n", {"", ""}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"empty file", "", {}},
      {"NUL ends the text", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
      {"NUL first", std::string("\0a", 2), {}},
      {"other control bytes stay", "a\tb\x01\r\n", {"a\tb\x01"}},
      {"bytes above 127 stay", "caf\xe9\nna\xc3\xafve", {"caf\xe9", "na\xc3\xafve"}},
      {"a line longer than the buffer", "0123456789abcdefghij\r\nk\r\n", {"0123456789abcdefghij", "k"}},
      {"control bytes along a long line", "a\tb\x01\x0b\x0c\x0e" "0123456789\t\tabcdefghijklmnop\x0b\nq",
       {"a\tb\x01\x0b\x0c\x0e" "0123456789\t\tabcdefghijklmnop\x0b", "q"}},
      {"NUL after a break", std::string("a\r\n\0b", 5), {"a"}},
  };
  for (const auto& c : cases) {
    const QString file = path("lines.txt");
    writeBytes(file, c.bytes);
    EXPECT_EQ(LoadLinesFromFile(file), c.lines) << c.name;
    EXPECT_EQ(splitIntoLines(c.bytes), c.lines) << c.name;
    // Read piece by piece, with buffers so small that the pieces end at
    // every place (inside CR LF too), or with one piece, taking lines one
    // or a few at a time.
    for (size_t buffer : {1, 2, 3, 4, 5, 6, 1 << 20}) {
      for (size_t count : {1, 2, 3}) {
        FileLines reader(file, buffer);
        Lines lines;
        // Must have room for the largest count tried above.
        std::string_view got[3];
        for (size_t n; (n = reader.next(got, count)) > 0;) {
          // Copied into strings at once, because the views are valid only until the following call
          // to next().
          lines.insert(lines.end(), got, got + n);
          // Fewer lines than asked for means the end of the text. When the count divides the lines
          // evenly, the loop ends on a 0 instead.
          if (n < count) break;
        }
        EXPECT_EQ(lines, c.lines) << c.name << ", buffer " << buffer << ", " << count << " at a time";
        // Once the end has been met, further calls must keep giving 0.
        EXPECT_EQ(reader.next(got, count), 0u) << c.name;
      }
    }
  }
}

TEST_F(LineFilesTest, SaveWritesCrLfAfterEveryLine) {
  const QString file = path("out.txt");
  SaveLinesToFile({}, file);
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(readBytes(file), "");

  SaveLinesToFile({"a", "b"}, file);
  EXPECT_EQ(readBytes(file), "a\r\nb\r\n");

  // An existing longer file is replaced, not overwritten in part.
  SaveLinesToFile({"", "x"}, file);
  // The new content is 5 bytes and the old was 6, so writing over the old file in place would
  // leave a stray LF at the end.
  EXPECT_EQ(readBytes(file), "\r\nx\r\n");

  // "caf\xe9" is not valid UTF-8; it comes back unchanged only if the bytes are never decoded on
  // the way.
  const Lines lines{"first", "", "caf\xe9", "last"};
  SaveLinesToFile(lines, file);
  EXPECT_EQ(LoadLinesFromFile(file), lines);
}

TEST_F(LineFilesTest, UnicodeFileNames) {
  const QString file = m_dir.filePath(QStringLiteral("einstellungen-\u00e4\u4e2d.txt"));
  SaveLinesToFile({"x"}, file);
  EXPECT_EQ(LoadLinesFromFile(file), Lines{"x"});
}

TEST_F(LineFilesTest, FilesThatCannotBeOpenedAreErrors) {
  EXPECT_THROW(LoadLinesFromFile(path("missing.txt")), Error);
  EXPECT_THROW(LoadLinesFromFile(m_dir.path()), Error);  // a folder
  EXPECT_THROW(FileLines(path("missing.txt")), Error);
  // Covers a folder that opens but cannot be read: skipByteOrderMark reads the first piece, so an
  // error from either step is caught.
  EXPECT_THROW(FileLines(m_dir.path()).skipByteOrderMark(), Error);
  // A folder that does not exist; a name that is a folder.
  EXPECT_THROW(SaveLinesToFile({"a"}, path("no-such-folder/out.txt")), Error);
  ASSERT_TRUE(QDir(m_dir.path()).mkdir("taken"));
  // A try block instead of EXPECT_THROW, because the message has to name the file as well.
  try {
    SaveLinesToFile({"a"}, path("taken"));
    FAIL() << "writing over a folder succeeded";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("taken"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(QFileInfo(path("taken")).isDir());
}

TEST_F(LineFilesTest, FailedWriteLeavesTheOldFileIntact) {
  const QString file = path("keep.txt");
  SaveLinesToFile({"old", "content"}, file);
  // Saved, this makes 2000 * (100 + 2) = 204000 bytes, far beyond the 4096 allowed below.
  const Lines big(2000, std::string(100, 'x'));
  {
    // Lives in a block of its own, so it is gone before the old file is checked.
    FileSizeLimit limit(4096);
    try {
      SaveLinesToFile(big, file);
      FAIL() << "a write beyond the size limit succeeded";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find("keep.txt"), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(readBytes(file), "old\r\ncontent\r\n");
  // No temporary file is left behind.
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"keep.txt"});
}

TEST_F(LineFilesTest, StagedFilesAppearTogetherOrNotAtAll) {
  writeBytes(path("a.txt"), "old a");
  {
    StagedFiles files;
    files.add(path("a.txt"), "new a");
    // The second file fails after the first was staged; leaving the block without commit() must
    // then drop the first one too.
    EXPECT_THROW(files.add(path("no/such/b.txt"), "b"), Error);
  }
  EXPECT_EQ(readWholeFile(path("a.txt")), "old a");
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.txt")});

  StagedFiles files;
  files.add(path("a.txt"), "new a");
  files.add(path("b.txt"), "new b");
  EXPECT_EQ(readWholeFile(path("a.txt")), "old a") << "nothing is in place before commit";
  files.commit();
  EXPECT_EQ(readWholeFile(path("a.txt")), "new a");
  EXPECT_EQ(readWholeFile(path("b.txt")), "new b");
}

}  // namespace
