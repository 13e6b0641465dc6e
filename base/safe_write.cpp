#include "base/safe_write.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "base/errors.h"

namespace {

[[noreturn]] void fail(const char* what, const QString& fileName, const QString& reason) {
  throw Error((QStringLiteral("%1 \"%2\": %3").arg(QString::fromUtf8(what), QFileInfo(fileName).absoluteFilePath(), reason))
                  .toLocal8Bit()
                  .toStdString());
}

}  // namespace

void writeFileSafely(const QString& fileName, std::string_view bytes) {
  StagedFiles file;
  file.add(fileName, bytes);
  file.commit();
}

StagedFiles::StagedFiles() = default;
StagedFiles::~StagedFiles() = default;

void writeFileSafely(const QString& fileName, const NextPiece& nextPiece) {
  StagedFiles file;
  file.add(fileName, nextPiece);
  file.commit();
}

void StagedFiles::add(const QString& fileName, std::string_view bytes) {
  add(fileName, [bytes](std::string& piece) {
    piece.assign(bytes);
    return false;
  });
}

void StagedFiles::add(const QString& fileName, const NextPiece& nextPiece) {
  auto save = std::make_unique<QSaveFile>(fileName);
  if (!save->open(QIODevice::WriteOnly)) {
    // No temporary file possible next to the target (a folder that allows
    // writing the existing file only): fall back to writing it in place.
    save->setDirectWriteFallback(true);
    if (!save->open(QIODevice::WriteOnly)) fail("Cannot create file", fileName, save->errorString());
  }
  std::string piece;
  for (bool more = true; more;) {
    piece.clear();
    more = nextPiece(piece);
    if (save->write(piece.data(), static_cast<qint64>(piece.size())) != static_cast<qint64>(piece.size())) {
      const QString reason = save->errorString();
      save->cancelWriting();
      fail("Cannot write file", fileName, reason);
    }
  }
  m_files.push_back(std::move(save));
}

void StagedFiles::commit() {
  for (auto& save : m_files)
    if (!save->commit()) fail("Cannot write file", save->fileName(), save->errorString());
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

WholeFile::WholeFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) fail("Cannot open file", fileName, file.errorString());
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Room for the size the file has now and a page more, so that reaching
  // its end needs no second mapping; a file that grew meanwhile, or a pipe,
  // doubles the room as it comes.
  const size_t expected = file.isSequential() ? 0 : static_cast<size_t>(file.size());
  m_capacity = (expected / page + 1) * page;
  void* data = mmap(nullptr, m_capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  m_data = static_cast<char*>(data);
  try {
    for (;;) {
      if (m_size == m_capacity) {
        data = mremap(m_data, m_capacity, m_capacity * 2, MREMAP_MAYMOVE);
        if (data == MAP_FAILED) throw std::bad_alloc();
        m_data = static_cast<char*>(data);
        m_capacity *= 2;
      }
      const qint64 got = file.read(m_data + m_size, static_cast<qint64>(m_capacity - m_size));
      if (got < 0) fail("Cannot read file", fileName, file.errorString());
      if (got == 0) break;
      m_size += static_cast<size_t>(got);
    }
  } catch (...) {
    munmap(m_data, m_capacity);
    throw;
  }
}

WholeFile::~WholeFile() {
  if (m_data) munmap(m_data + m_released, m_capacity - m_released);
}

void WholeFile::releaseBefore(size_t offset) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t end = offset / page * page;
  if (end <= m_released) return;
  munmap(m_data + m_released, end - m_released);
  m_released = end;
}
