#include "shell/start_request.h"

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
  return QFileInfo(fileName).suffix().compare(QLatin1String("trelvo"), Qt::CaseInsensitive) == 0;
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
