#include "base/safe_write.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

void StagedFiles::add(const QString& fileName, std::string_view bytes) {
  auto save = std::make_unique<QSaveFile>(fileName);
  if (!save->open(QIODevice::WriteOnly)) {
    // No temporary file possible next to the target (a folder that allows
    // writing the existing file only): fall back to writing it in place.
    save->setDirectWriteFallback(true);
    if (!save->open(QIODevice::WriteOnly)) fail("Cannot create file", fileName, save->errorString());
  }
  if (save->write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    const QString reason = save->errorString();
    save->cancelWriting();
    fail("Cannot write file", fileName, reason);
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
