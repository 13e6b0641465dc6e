#include "intake/handoff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/errors.h"
#include "base/line_files.h"

QString handoffFilePath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("temporary.dat")); }

void writeHandoffFile(const std::vector<std::string>& urls, const QString& folder) {
  SaveLinesToFile(urls, handoffFilePath(folder));
}

void handOffGridUrls(std::span<const GridLine> lines, const ResultRows& rows, bool onlySelected,
                     const QString& folder) {
  std::vector<std::string> urls;
  CollectGridUrls(lines, rows, true, onlySelected, urls);
  writeHandoffFile(urls, folder);
}

bool takeOverHandoffFile(const QString& folder, UrlQueue& queue) {
  const QString path = handoffFilePath(folder);
  if (!QFileInfo(path).isFile()) return false;
  queue.clear();
  queue.setSorted(true);
  for (auto& line : LoadLinesFromFile(path)) queue.add(std::move(line));
  // A file that stays behind would start the same scan at every start.
  QFile file(path);
  if (!file.remove()) {
    queue.clear();
    throw Error((QStringLiteral("Cannot delete file \"%1\": %2")
                     .arg(QFileInfo(path).absoluteFilePath(), file.errorString()))
                    .toLocal8Bit()
                    .toStdString());
  }
  return true;
}

bool handoffStartsScan(const UrlQueue& queue, int& TotalUrls) {
  TotalUrls = static_cast<int>(queue.size());
  return !queue.empty();
}
