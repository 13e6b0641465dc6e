// trelvo: the desktop program. Start-up in order: the text tables, the
// application title and icon, the main window (which loads the settings and creates
// the slot clients), then the event loop until the window closes.
#include <QApplication>
#include <clocale>

#include "base/text_utils.h"
#include "shell/main_window.h"
#include "shell/program_icon.h"
#include "shell/user_prompts.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  // Qt's own event dispatcher serves 200 sockets with far less work per event
  // than the GLib one: a 200-stream scan runs about 2.5 times as fast.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Trelvo"));
  QApplication::setWindowIcon(programIcon());
  // Wayland compositors find the menu entry, and with it the icon, by this.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.trelvo.trelvo"));
  DialogPrompts prompts;
  MainWindow window(prompts);
  window.show();
  return QApplication::exec();
}
