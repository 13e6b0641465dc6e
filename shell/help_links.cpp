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

QUrl ProductPageUrl() { return QUrl(QStringLiteral("https://trelvo.example/trelvo/")); }

QUrl ContactPageUrl() { return QUrl(QStringLiteral("https://trelvo.example/contact/")); }

QUrl GuidePageUrl() {
  return QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("guide.html")));
}

void OpenPage(const QUrl& url) {
  if (Opener())
    Opener()(url);
  else
    QDesktopServices::openUrl(url);
}

void SetPageOpener(std::function<void(const QUrl&)> opener) { Opener() = std::move(opener); }
