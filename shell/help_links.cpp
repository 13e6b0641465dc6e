#include "shell/help_links.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>

namespace {

std::function<void(const QUrl&)>& Opener() {
  static std::function<void(const QUrl&)> opener;
  return opener;
}

}  // namespace

QUrl productPageUrl() { return QUrl(QStringLiteral("https://trelvo.example/trelvo/")); }

QUrl contactPageUrl() { return QUrl(QStringLiteral("https://trelvo.example/contact/")); }

QUrl guidePageUrl() {
  return QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("guide.html")));
}

void openPage(const QUrl& url) {
  if (Opener())
    Opener()(url);
  else
    QDesktopServices::openUrl(url);
}

void setPageOpener(std::function<void(const QUrl&)> opener) { Opener() = std::move(opener); }
