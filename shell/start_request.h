// What the window was asked to do when it was started: open a report or load
// and check a URL list (a file manager's double-click, "trelvo FILE"), or
// check the clipboard's URLs (the menu entry's action, --from-clipboard).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class MainWindow;

struct StartRequest {
  bool fromClipboard = false;
  // Absolute paths, in the order given.
  QStringList files;
};

// The arguments after the program's name, once QApplication has taken Qt's own
// options out. An unknown option gives nullopt and the reason in error; after
// "--" every argument is a file.
std::optional<StartRequest> parseStartArguments(const QStringList& arguments, QString& error);

// Whether the window takes fileName as a report: by its extension .trelvo;
// a file with the extension of a URL list (.txt .csv .htm .html .xml) is a
// list. Any other file is a report when its start looks like one, as the
// desktop's file type application/x-trelvo-report knows it, so a report
// saved without its extension and double-clicked opens instead of having its
// URLs checked.
bool isReportFile(const QString& fileName);

// Carries the request out in window: the clipboard's URLs, or the first file
// (a report opens, a URL list loads and its scan starts). Every further file
// goes to startInstance, which starts a window of its own for it: one window
// holds one report. Failures show in the window's message box.
void carryOut(MainWindow& window, const StartRequest& request,
              const std::function<void(const QString& file)>& startInstance);
