#include "intake/handoff.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/safe_write.h"
#include "testing/queue_urls.h"

namespace {

using Urls = std::vector<std::string>;

class Handoff : public ::testing::Test {
 protected:
  std::string fileBytes() { return readWholeFile(handoffFilePath(m_folder.path())); }
  bool fileExists() { return QFileInfo::exists(handoffFilePath(m_folder.path())); }
  // Everything in the folder: a take-over or hand-off leaves no file of its own behind.
  QStringList folderEntries() {
    return QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  QTemporaryDir m_folder;
};

TEST_F(Handoff, WrittenLinesAreTakenOverSortedOnceAndTheFileDeleted) {
  writeHandoffFile({"http://b.example/", "HTTP://B.EXAMPLE/", "http://a.example/", "not a url"}, m_folder.path());
  EXPECT_EQ(handoffFilePath(m_folder.path()), m_folder.filePath("temporary.dat"));
  EXPECT_EQ(fileBytes(), "http://b.example/\r\nHTTP://B.EXAMPLE/\r\nhttp://a.example/\r\nnot a url\r\n");

  UrlQueue queue;
  ASSERT_TRUE(takeOverHandoffFile(m_folder.path(), queue));
  EXPECT_FALSE(fileExists());
  EXPECT_EQ(queueUrls(queue),
            (Urls{"http://a.example/", "http://b.example/", "not a url"}));
  int totalUrls = 0;
  EXPECT_TRUE(handoffStartsScan(queue, totalUrls));
  EXPECT_EQ(totalUrls, 3);

  // Taken over once: the next start finds nothing.
  EXPECT_FALSE(takeOverHandoffFile(m_folder.path(), queue));
}

TEST_F(Handoff, GridHandOffWritesVisibleOrSelectedLines) {
  ResultRows rows;
  for (const char* url : {"http://a.example/", "http://b.example/", "http://c.example/"}) {
    rows.nextRow().url = url;
    rows.commitRow();
  }
  const std::vector<GridLine> lines = {{2, true, true}, {0, false, true}, {1, true, false}, {2, true, true}};
  // Each hand-off taken over before the next, so each makes a file of its own.
  handOffGridUrls(lines, rows, false, m_folder.path());
  EXPECT_EQ(fileBytes(), "http://c.example/\r\nhttp://b.example/\r\nhttp://c.example/\r\n");
  ASSERT_TRUE(QFile::remove(handoffFilePath(m_folder.path())));
  handOffGridUrls(lines, rows, true, m_folder.path());
  EXPECT_EQ(fileBytes(), "http://c.example/\r\nhttp://c.example/\r\n");
  ASSERT_TRUE(QFile::remove(handoffFilePath(m_folder.path())));
  handOffGridUrls({}, rows, true, m_folder.path());
  EXPECT_EQ(fileBytes(), "");
}

// "Run ... in a new instance" twice before the first new instance has
// started: the file it has not taken over yet gets the second list too, so
// the first instance to start checks both.
TEST_F(Handoff, HandOffBeforeTheLastWasTakenOverAddsToIt) {
  writeHandoffFile({"http://c.example/", "http://a.example/"}, m_folder.path());
  writeHandoffFile({"http://b.example/", "HTTP://C.EXAMPLE/"}, m_folder.path());
  EXPECT_EQ(fileBytes(), "http://c.example/\r\nhttp://a.example/\r\nhttp://b.example/\r\nHTTP://C.EXAMPLE/\r\n");
  EXPECT_EQ(folderEntries(), QStringList{"temporary.dat"});

  UrlQueue queue;
  ASSERT_TRUE(takeOverHandoffFile(m_folder.path(), queue));
  EXPECT_EQ(queueUrls(queue), (Urls{"http://a.example/", "http://b.example/", "http://c.example/"}));
  EXPECT_EQ(folderEntries(), QStringList{});
}

// A hand-off that arrives while a starting instance reads the last one is a
// new file: the reader deletes only what it read, and the next instance to
// start takes the new one.
TEST_F(Handoff, HandOffArrivingWhileTheFileIsReadStaysForTheNextTaker) {
  writeHandoffFile({"http://a.example/", "http://b.example/"}, m_folder.path());
  UrlQueue first;
  ASSERT_TRUE(takeOverHandoffFile(m_folder.path(), first,
                                  [&] { writeHandoffFile({"http://c.example/"}, m_folder.path()); }));
  EXPECT_EQ(queueUrls(first), (Urls{"http://a.example/", "http://b.example/"}));
  EXPECT_EQ(fileBytes(), "http://c.example/\r\n");

  UrlQueue second;
  ASSERT_TRUE(takeOverHandoffFile(m_folder.path(), second));
  EXPECT_EQ(queueUrls(second), (Urls{"http://c.example/"}));
  EXPECT_EQ(folderEntries(), QStringList{});
}

TEST_F(Handoff, EmptyFileIsDeletedAndStartsNothing) {
  writeHandoffFile({}, m_folder.path());
  UrlQueue queue;
  EXPECT_TRUE(takeOverHandoffFile(m_folder.path(), queue));
  EXPECT_FALSE(fileExists());
  int totalUrls = 5;
  EXPECT_FALSE(handoffStartsScan(queue, totalUrls));
  EXPECT_EQ(totalUrls, 0);
}

TEST_F(Handoff, FolderOfThatNameIsIgnored) {
  ASSERT_TRUE(QDir(m_folder.path()).mkdir("temporary.dat"));
  UrlQueue queue;
  EXPECT_FALSE(takeOverHandoffFile(m_folder.path(), queue));
  EXPECT_TRUE(QFileInfo(handoffFilePath(m_folder.path())).isDir());
  // Nor can a hand-off replace it.
  EXPECT_THROW(writeHandoffFile({"http://a.example/"}, m_folder.path()), Error);
  EXPECT_EQ(folderEntries(), QStringList{"temporary.dat"});
}

}  // namespace

namespace {

// A file that cannot be deleted would start the same scan at every start:
// it is reported and starts nothing.
TEST_F(Handoff, UndeletableFileIsAnErrorAndStartsNothing) {
  writeHandoffFile({"http://a.example/"}, m_folder.path());
  QFile folder(m_folder.path());
  const QFileDevice::Permissions permissions = folder.permissions();
  ASSERT_TRUE(folder.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  QFile probe(m_folder.filePath("probe"));
  if (probe.open(QIODevice::WriteOnly)) {
    probe.remove();
    folder.setPermissions(permissions);
    GTEST_SKIP() << "folder permissions do not bind this user";
  }
  UrlQueue queue;
  EXPECT_THROW(takeOverHandoffFile(m_folder.path(), queue), Error);
  EXPECT_TRUE(queue.empty());
  // No hand-off can be put there either, and the waiting one stays as it was.
  EXPECT_THROW(writeHandoffFile({"http://b.example/"}, m_folder.path()), Error);
  folder.setPermissions(permissions);
  EXPECT_EQ(fileBytes(), "http://a.example/\r\n");
  EXPECT_EQ(folderEntries(), QStringList{"temporary.dat"});
}

}  // namespace
