#include "shell/help_links.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>

namespace {

std::function<void(const QUrl&)>& Opener() {
  static std::function<void(const QUrl&)> opener;
  return opener;
}

}  // namespace

QUrl productPageUrl() { return QUrl(QStringLiteral("https://trelvo.example/trelvo/")); }

QUrl contactPageUrl() { return QUrl(QStringLiteral("https://trelvo.example/contact/")); }

QUrl guidePageUrl() { return guidePageUrl(QCoreApplication::applicationDirPath()); }

QUrl guidePageUrl(const QString& executableFolder) {
  const QDir folder(executableFolder);
  const QString beside = folder.filePath(QStringLiteral("guide.html"));
  // The package's place for it, relative to its bin folder (the build sets
  // it from the install folders the package uses).
  const QString installed = QDir::cleanPath(folder.filePath(QStringLiteral(TRELVO_GUIDE_FROM_BIN)));
  return QUrl::fromLocalFile(!QFile::exists(beside) && QFile::exists(installed) ? installed : beside);
}

void openPage(const QUrl& url) {
  if (Opener())
    Opener()(url);
  else
    QDesktopServices::openUrl(url);
}

void setPageOpener(std::function<void(const QUrl&)> opener) { Opener() = std::move(opener); }
