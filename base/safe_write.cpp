#include "base/safe_write.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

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
