// trelvo: the desktop program. Start-up in order: the text tables, the
// application title and icon, the main window (which loads the settings and
// creates the slot clients), then the event loop until the window closes.
#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/text_utils.h"
#include "base/version.h"
#include "shell/main_window.h"
#include "shell/program_icon.h"
#include "shell/start_request.h"
#include "shell/user_prompts.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onCloseSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = write(g_signalPipe[1], &byte, 1);
}

// SIGTERM (a session ending, kill), SIGINT (Ctrl+C in the terminal that
// started it) and SIGHUP close the window as its close button does, so the
// settings are saved instead of lost. The handler only writes to a pipe; the
// event loop reads it. The handler comes first, so a signal that arrives while
// the window is being built waits in the pipe.
bool catchCloseSignals() {
  if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = onCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  return true;
}

void closeOnSignals(QWidget& window) {
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char bytes[16];
    [[maybe_unused]] const auto read = ::read(g_signalPipe[0], bytes, sizeof bytes);
    window.close();
  });
}

const char kUsage[] =
    "usage: trelvo [Qt options] [FILE...]\n"
    "       trelvo [Qt options] --from-clipboard\n"
    "Opens the Trelvo window, which checks the response headers and redirects of lists of URLs.\n"
    "  FILE              a report (.trelvo) to open, or a URL list (.txt .csv .htm .html .xml)\n"
    "                    to load and check; each further FILE opens in a window of its own\n"
    "  --from-clipboard  check the URLs on the clipboard, as \"Load URLs from clipboard\" does\n"
    "  --help            this text\n"
    "  --version         print the version and exit\n"
    "Qt's own options (such as -platform NAME) are taken as well. From a terminal or a cron job,\n"
    "trelvo-cli runs the same checks without a window (trelvo-cli --help).\n";

// --help and --version are answered before QApplication exists: it needs a
// display, and without one it would abort instead. Returns the exit code, or
// -1 when the window is to start.
int answerWithoutWindow(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[k], "--version") == 0) {
      std::printf("trelvo %s\n", kTrelvoVersion);
      return 0;
    }
  }
  return -1;
}

// The real prompts, except that the question whether to resume an
// interrupted scan is answered by TRELVO_RESUME_ANSWER ("yes" or "no") when
// set: scripts that kill and restart the window (bench/kill_resume_window)
// have no one to click.
class ScriptedResumePrompts : public DialogPrompts {
 public:
  explicit ScriptedResumePrompts(QString answer) : m_answer(std::move(answer)) {}
  bool ask(QWidget* parent, const QString& text) override {
    if (!m_answer.isEmpty() && text.startsWith(QStringLiteral("Resume the interrupted scan")))
      return m_answer == QStringLiteral("yes");
    return DialogPrompts::ask(parent, text);
  }

 private:
  QString m_answer;
};

}  // namespace

int main(int argc, char** argv) {
  if (const int code = answerWithoutWindow(argc, argv); code >= 0) return code;
  std::setlocale(LC_ALL, "");
  initTextTables();
  // Qt's own event dispatcher serves 200 sockets with far less work per event
  // than the GLib one: a 200-stream scan runs about 2.5 times as fast.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QApplication app(argc, argv);
  // Qt has taken its own options out of argv by now; the rest are ours.
  QStringList arguments;
  for (int k = 1; k < argc; ++k) arguments << QString::fromLocal8Bit(argv[k]);
  QString argumentError;
  const std::optional<StartRequest> request = parseStartArguments(arguments, argumentError);
  if (!request) {
    std::fprintf(stderr, "trelvo: %s\n", qPrintable(argumentError));
    return 2;
  }
  QApplication::setApplicationName(QStringLiteral("Trelvo"));
  QApplication::setWindowIcon(programIcon());
  // Wayland compositors find the menu entry, and with it the icon, by this.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.trelvo.trelvo"));
  const bool catchingSignals = catchCloseSignals();
  // A named pipe saved to whose reader goes away is a write that fails,
  // shown as an error, not the end of the window.
  std::signal(SIGPIPE, SIG_IGN);
  ScriptedResumePrompts prompts(qEnvironmentVariable("TRELVO_RESUME_ANSWER"));
  MainWindow window(prompts);
  if (catchingSignals) closeOnSignals(window);
  window.show();
  // Once the window is on screen, so a long load shows its progress in it.
  QTimer::singleShot(0, &window, [&window, &request] {
    carryOut(window, *request, [](const QString& file) {
      QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--"), file});
    });
  });
  return QApplication::exec();
}
