#include "base/safe_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/errors.h"

namespace {

[[noreturn]] void fail(const char* what, const QString& fileName, const QString& reason) {
  throw Error((QStringLiteral("%1 \"%2\": %3").arg(QString::fromUtf8(what), QFileInfo(fileName).absoluteFilePath(), reason))
                  .toLocal8Bit()
                  .toStdString());
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Whether this process may write at path (for a folder: make files in it),
// by its effective rights.
bool mayWrite(const QString& path, int mode) {
  return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

// Why a write to file just failed. Qt sees no error in a write the system
// cut short (a full disk, the size limit), and says "Unknown error"; the
// system's reason is in errno, which the caller cleared before the write.
QString writeFailure(const QFileDevice& file) { return errno ? systemReason(errno) : file.errorString(); }

// Syncs a file; a file system that cannot sync is no error.
bool synced(int fd) { return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; }

}  // namespace

struct StagedFiles::Staged {
  QString target;
  // The temporary file beside the target that replaces it on commit.
  std::unique_ptr<QSaveFile> beside;
  // Where the folder takes no new file: the bytes wait here, and the
  // target, opened for writing but not touched, gets them on commit.
  std::unique_ptr<QTemporaryFile> away;
  int targetFd = -1;
  // A target that is no regular file (a pipe, a device) is written
  // straight: renaming a file over it would put a plain file in place of
  // the device or the pipe, and its reader would get nothing.
  std::unique_ptr<QFile> straight;
  // Its bytes are flushed and synced: begun files are finished on commit.
  bool finished = false;
  // Why a write to a begun file failed; such a file stays out of commit().
  std::string error;

  ~Staged() {
    if (targetFd >= 0) ::close(targetFd);
  }
  QFileDevice& file() {
    if (beside) return *beside;
    if (straight) return *straight;
    return *away;
  }
};

void writeFileSafely(const QString& fileName, std::string_view bytes) {
  StagedFiles file;
  file.add(fileName, bytes);
  file.commit();
}

void writeFileSafely(const QString& fileName, const NextPiece& nextPiece) {
  StagedFiles file;
  file.add(fileName, nextPiece);
  file.commit();
}

std::string joinPieces(const NextPiece& nextPiece) {
  std::string all, piece;
  for (bool more = true; more;) {
    piece.clear();
    more = nextPiece(piece);
    all += piece;
  }
  return all;
}

void checkWritable(const QString& fileName) {
  const QFileInfo file(fileName);
  const QFileInfo folder(file.absolutePath());
  if (!folder.exists())
    fail("Cannot write file", fileName, QStringLiteral("the folder \"%1\" does not exist").arg(folder.filePath()));
  if (!folder.isDir())
    fail("Cannot write file", fileName, QStringLiteral("\"%1\" is not a folder").arg(folder.filePath()));
  if (file.isDir()) fail("Cannot write file", fileName, QStringLiteral("it is a folder"));
  // An existing file is replaced through a file beside it or, where the
  // folder takes none, written in place; either way it must be writable.
  if (file.exists()) {
    if (!mayWrite(file.filePath(), W_OK)) fail("Cannot write file", fileName, QStringLiteral("it is not writable"));
    return;
  }
  if (!mayWrite(folder.filePath(), W_OK | X_OK))
    fail("Cannot write file", fileName, QStringLiteral("the folder \"%1\" is not writable").arg(folder.filePath()));
}

StagedFiles::StagedFiles() = default;
StagedFiles::~StagedFiles() = default;

void StagedFiles::add(const QString& fileName, std::string_view bytes) {
  add(fileName, [bytes](std::string& piece) mutable {
    piece.assign(bytes.substr(0, kFilePieceBytes));
    bytes.remove_prefix(piece.size());
    return !bytes.empty();
  });
}

void StagedFiles::add(const QString& fileName, const NextPiece& nextPiece) {
  const int file = begin(fileName);
  try {
    std::string piece;
    for (bool more = true; more;) {
      piece.clear();
      more = nextPiece(piece);
      write(file, piece);
    }
    finish(*m_files[size_t(file)]);
  } catch (...) {
    // A file that failed is no part of the set: the others may still be
    // committed, as before it was added.
    m_files.pop_back();
    throw;
  }
}

int StagedFiles::begin(const QString& fileName) {
  auto staged = std::make_unique<Staged>();
  staged->target = fileName;
  // A symlink is followed: what it points to decides.
  const QByteArray name = QFile::encodeName(fileName);
  struct stat info {};
  if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    // A pipe or a device keeps nothing a failure could spoil. Opening a
    // pipe waits for its reader, as any program writing to one does.
    int fd;
    do fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) fail("Cannot open file", fileName, systemReason(errno));
    staged->straight = std::make_unique<QFile>();
    if (!staged->straight->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      fail("Cannot open file", fileName, staged->straight->errorString());
    }
    m_files.push_back(std::move(staged));
    return static_cast<int>(m_files.size() - 1);
  }
  auto save = std::make_unique<QSaveFile>(fileName);
  if (save->open(QIODevice::WriteOnly)) {
    staged->beside = std::move(save);
  } else {
    // No temporary file possible next to the target (a folder that allows
    // writing the existing file only). Writing the target at once would
    // leave a fragment of it on a full disk, and a replaced file when a
    // later file of the set fails; the bytes wait elsewhere instead. A
    // pipe's reader may not be there yet, so the target is opened without
    // waiting for one, then made to wait again for the copy.
    staged->targetFd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (staged->targetFd < 0) fail("Cannot create file", fileName, save->errorString());
    ::fcntl(staged->targetFd, F_SETFL, ::fcntl(staged->targetFd, F_GETFL) & ~O_NONBLOCK);
    staged->away = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/trelvo-XXXXXX"));
    if (!staged->away->open())
      fail("Cannot create file", fileName,
           QStringLiteral("no temporary file beside it or in \"%1\": %2").arg(QDir::tempPath(), staged->away->errorString()));
  }
  m_files.push_back(std::move(staged));
  return static_cast<int>(m_files.size() - 1);
}

void StagedFiles::write(int file, std::string_view bytes) {
  Staged& staged = *m_files.at(size_t(file));
  if (!staged.error.empty()) throw Error(staged.error);
  QFileDevice& device = staged.file();
  errno = 0;
  if (device.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size())) return;
  try {
    fail("Cannot write file", staged.target, writeFailure(device));
  } catch (const Error& error) {
    staged.error = error.what();
    throw;
  }
}

void StagedFiles::finish(Staged& staged) {
  // A begun file that could not be written is never put in place.
  if (!staged.error.empty()) throw Error(staged.error);
  if (staged.finished) return;
  // The bytes must have reached the file before any file of the set is
  // put in place: QSaveFile's commit flushes its buffer too, but does not
  // report a flush that fails there and puts the file in place cut short;
  // and some disks report a failed write only when the file is synced.
  QFileDevice& file = staged.file();
  errno = 0;
  if (!file.flush()) fail("Cannot write file", staged.target, writeFailure(file));
  if (staged.beside && !synced(file.handle())) fail("Cannot write file", staged.target, systemReason(errno));
  staged.finished = true;
}

namespace {

// Whether the waiting bytes of a target that is written in place fit over
// it: within the size limit of files, and the blocks they need reserved
// (without changing the file), so that a full disk shows now and not
// halfway through the copy. File systems that cannot reserve leave it to the
// copy.
void checkFits(const QString& target, int fd, qint64 size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail("Cannot write file", target, systemReason(errno));
  if (!S_ISREG(info.st_mode)) return;  // a device or a pipe keeps nothing to spoil
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
    fail("Cannot write file", target, systemReason(EFBIG));
  if (size > info.st_size && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    fail("Cannot write file", target, systemReason(errno));
}

// Writes the waiting bytes over the target, from its start, and cuts off
// what the old file had beyond them.
void copyOver(const QString& target, int fd, QTemporaryFile& from) {
  if (!from.seek(0)) fail("Cannot write file", target, from.errorString());
  std::string chunk(kFilePieceBytes, '\0');
  qint64 total = 0;
  for (;;) {
    const qint64 got = from.read(chunk.data(), qint64(chunk.size()));
    if (got < 0) fail("Cannot write file", target, from.errorString());
    if (got == 0) break;
    for (qint64 done = 0; done < got;) {
      const ssize_t put = ::write(fd, chunk.data() + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) fail("Cannot write file", target, systemReason(errno));
      done += put;
    }
    total += got;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, total) != 0)
    fail("Cannot write file", target, systemReason(errno));
  if (!synced(fd)) fail("Cannot write file", target, systemReason(errno));
}

}  // namespace

void StagedFiles::commit() {
  // Everything that can be checked is checked before the first target
  // changes; the copies, which may fail on a disk error, go before the
  // renames, which hardly fail.
  for (auto& staged : m_files) finish(*staged);
  for (auto& staged : m_files)
    if (staged->away) checkFits(staged->target, staged->targetFd, staged->away->size());
  for (auto& staged : m_files)
    if (staged->away) copyOver(staged->target, staged->targetFd, *staged->away);
  for (auto& staged : m_files)
    if (staged->beside && !staged->beside->commit())
      fail("Cannot write file", staged->target, staged->beside->errorString());
  m_files.clear();
}

std::string readWholeFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) fail("Cannot open file", fileName, file.errorString());
  // Read straight into the result: lists of millions of URLs are tens of
  // megabytes, not worth a second copy.
  std::string data;
  if (!file.isSequential()) {
    data.resize(static_cast<size_t>(file.size()));
    const qint64 got = file.read(data.data(), static_cast<qint64>(data.size()));
    if (got < 0) fail("Cannot read file", fileName, file.errorString());
    data.resize(static_cast<size_t>(got));
  }
  // A file that grew meanwhile, or a pipe, gives the rest here.
  const QByteArray rest = file.readAll();
  if (file.error() != QFileDevice::NoError) fail("Cannot read file", fileName, file.errorString());
  data.append(rest.constData(), static_cast<size_t>(rest.size()));
  return data;
}

ChunkedFile::ChunkedFile(const QString& fileName, size_t bufferBytes)
    : m_file(std::make_unique<QFile>(fileName)), m_firstBufferBytes(std::max<size_t>(bufferBytes, 1)) {
  if (!m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    fail("Cannot open file", fileName, m_file->errorString());
  if (!m_file->isSequential()) m_expectedSize = static_cast<size_t>(m_file->size());
}

ChunkedFile::~ChunkedFile() = default;

void ChunkedFile::readMore(size_t keepFrom) {
  keepFrom = std::min(keepFrom, m_size);
  m_dropped += keepFrom;
  m_size -= keepFrom;
  if (m_size > 0 && keepFrom > 0) std::memmove(m_buffer.data(), m_buffer.data() + keepFrom, m_size);
  if (m_size >= m_buffer.size() / 2) {
    // What is kept fills half the buffer: double it, so that each refill
    // reads at least as much as it moves.
    BulkMemory larger(std::max(m_firstBufferBytes, m_buffer.size() * 2));
    if (m_size > 0) std::memcpy(larger.data(), m_buffer.data(), m_size);
    m_buffer = std::move(larger);
  }
  while (!m_atEnd) {
    const qint64 got = m_file->read(m_buffer.data() + m_size, static_cast<qint64>(m_buffer.size() - m_size));
    if (got < 0) fail("Cannot read file", m_file->fileName(), m_file->errorString());
    if (got == 0) m_atEnd = true;
    m_size += static_cast<size_t>(got);
    if (got > 0) break;
  }
}
