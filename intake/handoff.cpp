#include "intake/handoff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/errors.h"
#include "base/line_files.h"

namespace {

[[noreturn]] void fail(const char* what, const QString& fileName, const QString& reason) {
  throw Error((QStringLiteral("%1 \"%2\": %3").arg(QString::fromUtf8(what), QFileInfo(fileName).absoluteFilePath(), reason))
                  .toLocal8Bit()
                  .toStdString());
}

// A name beside the hand-off file that no other process uses: what a process
// has renamed there is its own, whatever the others do meanwhile.
QString privatePath(const QString& folder, const char* role) {
  return handoffFilePath(folder) + QStringLiteral(".%1.%2").arg(QString::fromUtf8(role)).arg(::getpid());
}

enum class Entry { Missing, File, Folder, Other };

// What is at path now, from one look: another process may take a file away
// at any moment, and two looks could see two different things.
Entry entryAt(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat info;
  if (::stat(name.constData(), &info) == 0)
    return S_ISREG(info.st_mode) ? Entry::File : S_ISDIR(info.st_mode) ? Entry::Folder : Entry::Other;
  // Nothing, or a link to nothing, which no taker would ever take away.
  return ::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode) ? Entry::Other : Entry::Missing;
}

// Renames from to to unless to exists (EEXIST then); returns 0 or the errno.
// Another process's hand-off file must never be replaced unread.
int renameWithoutReplacing(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // A file system without that rename: a second name, then the first one
  // dropped; where it has no second names either, a look before the rename.
  if (::link(source.constData(), target.constData()) == 0) {
    ::unlink(source.constData());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  if (entryAt(to) != Entry::Missing) return EEXIST;
  return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
}

// Renames the hand-off file to taken (a private name); returns 0 or the errno
// (ENOENT when another process took it first).
int takeHandoffFile(const QString& path, const QString& taken) {
  return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(taken).constData()) == 0 ? 0 : errno;
}

// The lines of the file taken over into taken; errors name the hand-off file
// (path), the name the user knows. On a failure the file goes back there,
// unless a new hand-off has arrived meanwhile.
std::vector<std::string> readTakenFile(const QString& taken, const QString& path) {
  QFile file(taken);
  const char* what = "Cannot open file";
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    if (file.error() == QFileDevice::NoError)
      return splitIntoLines(std::string_view(bytes.constData(), size_t(bytes.size())));
    what = "Cannot read file";
  }
  const QString failure = file.errorString();
  file.close();
  renameWithoutReplacing(taken, path);
  fail(what, path, failure);
}

// Writes lines into the private file mine; errors name the hand-off file.
void writePrivateFile(const std::vector<std::string>& lines, const QString& mine, const QString& path) {
  QFile file(mine);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("Cannot create file", path, file.errorString());
  const std::string bytes = joinLines(lines);
  if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush()) {
    const QString reason = file.errorString();
    file.remove();
    fail("Cannot write file", path, reason);
  }
}

}  // namespace

QString handoffFilePath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("temporary.dat")); }

void writeHandoffFile(const std::vector<std::string>& urls, const QString& folder) {
  const QString path = handoffFilePath(folder);
  const QString mine = privatePath(folder, "new");
  std::vector<std::string> lines = urls;
  writePrivateFile(lines, mine, path);
  // Put in place only where no hand-off file is: one that no instance has
  // taken over yet is taken here instead, and its URLs go first into this
  // one's file, so that the first instance to start checks both lists.
  for (;;) {
    const int error = renameWithoutReplacing(mine, path);
    if (error == 0) return;
    if (error != EEXIST) {
      QFile::remove(mine);
      fail("Cannot write file", path, qt_error_string(error));
    }
    const Entry existing = entryAt(path);
    if (existing == Entry::Missing) continue;  // taken over meanwhile
    if (existing != Entry::File) {
      // A folder of that name, as the file writer has always reported it.
      QFile::remove(mine);
      fail("Cannot create file", path,
           existing == Entry::Folder ? QStringLiteral("Filename refers to a directory") : qt_error_string(EEXIST));
    }
    const QString earlier = privatePath(folder, "earlier");
    if (const int taken = takeHandoffFile(path, earlier)) {
      if (taken == ENOENT) continue;  // an instance took it over meanwhile
      QFile::remove(mine);
      fail("Cannot write file", path, qt_error_string(taken));
    }
    std::vector<std::string> merged;
    try {
      merged = readTakenFile(earlier, path);
      merged.insert(merged.end(), lines.begin(), lines.end());
      writePrivateFile(merged, mine, path);
    } catch (...) {
      renameWithoutReplacing(earlier, path);
      QFile::remove(mine);
      throw;
    }
    lines = std::move(merged);
    QFile::remove(earlier);
  }
}

void handOffGridUrls(std::span<const GridLine> lines, const ResultRows& rows, bool onlySelected,
                     const QString& folder) {
  std::vector<std::string> urls;
  CollectGridUrls(lines, rows, true, onlySelected, urls);
  writeHandoffFile(urls, folder);
}

bool takeOverHandoffFile(const QString& folder, UrlQueue& queue, const std::function<void()>& onRead) {
  const QString path = handoffFilePath(folder);
  if (entryAt(path) != Entry::File) return false;
  // Renamed to a name of this process's own before it is read: a hand-off
  // arriving while it is read makes a new file, which stays for the next
  // instance, instead of being deleted unread with this one.
  const QString taken = privatePath(folder, "taken");
  if (const int error = takeHandoffFile(path, taken)) {
    if (error == ENOENT) return false;  // another instance was first
    queue.clear();
    // A file that stays behind would start the same scan at every start.
    fail("Cannot delete file", path, qt_error_string(error));
  }
  queue.clear();
  queue.setSorted(true);
  for (auto& line : readTakenFile(taken, path)) queue.add(std::move(line));
  if (onRead) onRead();
  // Under its own name the file can start nothing again, even where it
  // cannot be deleted.
  QFile::remove(taken);
  return true;
}

bool handoffStartsScan(const UrlQueue& queue, int& TotalUrls) {
  TotalUrls = static_cast<int>(queue.size());
  return !queue.empty();
}
