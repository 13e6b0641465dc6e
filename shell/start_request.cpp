#include "shell/start_request.h"

#include <QFile>
#include <QFileInfo>

#include "shell/main_window.h"

std::optional<StartRequest> parseStartArguments(const QStringList& arguments, QString& error) {
  StartRequest request;
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    if (!optionsEnded && argument == QLatin1String("--")) {
      optionsEnded = true;
    } else if (!optionsEnded && argument == QLatin1String("--from-clipboard")) {
      request.fromClipboard = true;
    } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
      error = QStringLiteral("unknown option %1 (trelvo --help lists the options)").arg(argument);
      return std::nullopt;
    } else {
      request.files << QFileInfo(argument).absoluteFilePath();
    }
  }
  if (request.fromClipboard && !request.files.isEmpty()) {
    error = QStringLiteral("--from-clipboard takes no files: the clipboard is the list");
    return std::nullopt;
  }
  return request;
}

bool isReportFile(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("trelvo")) return true;
  for (const char* list : {"txt", "csv", "htm", "html", "xml"})
    if (suffix == QLatin1String(list)) return false;
  // The first row's URL, then a received header's line break or the row's
  // last line; a URL list has the first, never the others.
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray start = file.read(8192);
  if (start.startsWith("\xef\xbb\xbf")) start.remove(0, 3);
  return (start.startsWith("http://") || start.startsWith("https://")) &&
         (start.contains("<headerline>") || start.contains("\r\nFalse\r\n"));
}

void carryOut(MainWindow& window, const StartRequest& request,
              const std::function<void(const QString& file)>& startInstance) {
  for (qsizetype k = 1; k < request.files.size(); ++k) startInstance(request.files[k]);
  window.guarded([&] {
    if (request.fromClipboard) {
      window.LoadURLsfromclipboard1Click();
    } else if (!request.files.isEmpty()) {
      const QString& file = request.files.front();
      if (isReportFile(file))
        window.openReportFile(file);
      else
        window.loadUrlFile(file);
    }
  });
}
