// The window's start-up and close. The built program as a process on the
// offscreen platform, copied into a folder of its own: closed by SIGTERM it
// saves its settings, beside itself while that folder can be written and in
// the user's folder when not, as an installed program in /usr/bin must. And
// in this process: a settings folder that cannot be made is reported once.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text_utils.h"
#include "base/version.h"
#include "settings/settings.h"
#include "shell/about_dialog.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"
#include "testing/wait_for.h"

namespace {

constexpr uid_t kNobody = 65534;
const char* const kSettingsFiles[] = {"settings.dat",  "filter.dat",      "addtoheader.txt",
                                      "settings2.dat", "connections.dat", "view.dat"};

// Whether the process has its own handler for SIGTERM yet, from the kernel's
// table of caught signals.
bool catchesSigterm(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

int filesIn(const QString& folder) {
  int count = 0;
  for (const char* name : kSettingsFiles) count += QFile::exists(QDir(folder).filePath(QString::fromUtf8(name)));
  return count;
}

}  // namespace

class MainTest : public QObject {
  Q_OBJECT

 private slots:
  void sigtermClosesTheWindowAndKeepsTheSettings_data() {
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<bool>("configWritable");
    QTest::addColumn<int>("besideProgram");
    QTest::addColumn<int>("inUserFolder");
    QTest::newRow("writable program folder: beside the program") << true << true << 6 << 0;
    QTest::newRow("read-only program folder: in ~/.config/trelvo") << false << true << 0 << 6;
    // Reported once at start; the close must not wait on a second message.
    QTest::newRow("neither can be written: nothing kept, still closes") << false << false << 0 << 0;
  }
  void sigtermClosesTheWindowAndKeepsTheSettings() {
    QFETCH(bool, programWritable);
    QFETCH(bool, configWritable);
    QFETCH(int, besideProgram);
    QFETCH(int, inUserFolder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(program));
    QVERIFY(QDir().mkpath(home));
    const QString executable = QDir(program).filePath(QStringLiteral("trelvo"));
    QVERIFY(QFile::copy(QStringLiteral(TRELVO_APP_PATH), executable));

    // The program runs as a user who may write "home" and, when the row
    // says so, "program"; as root, whom no mode stops, that user is nobody.
    const bool asRoot = geteuid() == 0;
    const auto restoreModes = qScopeGuard([&] {
      for (const QString& folder : {program, home}) chmod(folder.toLocal8Bit().constData(), 0755);
    });
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    chmod(program.toLocal8Bit().constData(), programWritable ? 0755 : 0555);
    chmod(home.toLocal8Bit().constData(), configWritable ? 0755 : 0555);
    if (asRoot) {
      if (programWritable) QCOMPARE(chown(program.toLocal8Bit().constData(), kNobody, kNobody), 0);
      if (configWritable) QCOMPARE(chown(home.toLocal8Bit().constData(), kNobody, kNobody), 0);
    }

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(environment);
    if (asRoot) {
      process.setChildProcessModifier([] {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
      });
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(executable, {});
    QVERIFY(process.waitForStarted(30000));
    QVERIFY(waitFor([&] { return catchesSigterm(process.processId()) || process.state() == QProcess::NotRunning; },
                    60000));
    QCOMPARE(process.state(), QProcess::Running);
    kill(pid_t(process.processId()), SIGTERM);
    QVERIFY2(process.waitForFinished(60000), "the window did not close on SIGTERM, or waits on a message box");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    QCOMPARE(filesIn(program), besideProgram);
    QCOMPARE(filesIn(QDir(home).filePath(QStringLiteral("config/trelvo"))), inUserFolder);
  }

  // Without a display QApplication aborts the process, so --help and
  // --version are answered before it exists: run with no display at all.
  void helpAndVersionNeedNoDisplay_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--help") << QStringLiteral("--help") << QStringLiteral("usage: trelvo [Qt options] [FILE...]\n");
    QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral("trelvo " TRELVO_VERSION "\n");
  }
  void helpAndVersionNeedNoDisplay() {
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
      environment.remove(QString::fromUtf8(name));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TRELVO_APP_PATH), {argument});
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(QString::fromUtf8(process.readAllStandardError())));
    QVERIFY2(out.startsWith(expected), qPrintable(out));
  }

  // Qt's own options are taken by Qt; any other option is a mistake said
  // before the window opens, not a file to load.
  void anUnknownOptionIsRefused() {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TRELVO_APP_PATH),
                  {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--from-clipbord")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()).trimmed().split('\n').last(),
             QStringLiteral("trelvo: unknown option --from-clipbord (trelvo --help lists the options)"));
  }

  void aFolderThatCannotBeMadeIsReportedOnceAndTheDefaultsApply() {
    std::setlocale(LC_ALL, "");
    initTextTables();
    // Below a plain file no folder can be made, not even by root.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", (blocker + QStringLiteral("/config")).toLocal8Bit());
    const auto restoreConfig = qScopeGuard([&] {
      if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
      else
        qputenv("XDG_CONFIG_HOME", savedConfig);
    });

    RecordingPrompts prompts;
    MainWindow window(prompts, blocker + QStringLiteral("/program"));
    window.setProcessEnder([] {});
    const QString folder = blocker + QStringLiteral("/config/trelvo/");
    QCOMPARE(window.ProgramFolder(), folder);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY2(prompts.messages[0].contains(folder), qPrintable(prompts.messages[0]));
    QCOMPARE(window.settings().SettingsSummary, std::string("Using 30 streams; HTTP version: 1.1; Get request; "
                                                            "Timeout: 30sec; Agent: Trelvo v1.3; "));
    QVERIFY(window.aboutDialog()->settingsLabel()->toolTip().endsWith(folder));
    window.show();
    window.close();
    QCOMPARE(prompts.messages.size(), 1);
  }
};

QTEST_MAIN(MainTest)
#include "main_test.moc"
