// The main window driven as a user would, on the offscreen platform, against
// fixture servers on 127.0.0.1 and settings files in a temporary folder.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <memory>

#include "base/text_utils.h"
#include "scan/scan_controller.h"
#include "shell/main_window.h"
#include "shell/recording_user_prompts.h"

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // A window over a fresh temporary program folder; its close ends nothing.
  std::unique_ptr<MainWindow> makeWindow() {
    auto window = std::make_unique<MainWindow>(m_prompts, m_folder->path());
    window->setProcessEnder([this] { ++m_processEnds; });
    window->setInstanceStarter([this] { ++m_instancesStarted; });
    return window;
  }
  QAction* action(MainWindow& window, const char* name) { return window.findChild<QAction*>(QString::fromUtf8(name)); }
  QString panel(MainWindow& window, int i) {
    return window.findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i))->text();
  }

  std::unique_ptr<QTemporaryDir> m_folder;
  RecordingPrompts m_prompts;
  int m_processEnds = 0;
  int m_instancesStarted = 0;

 private slots:
  void initTestCase() {
    std::setlocale(LC_ALL, "");
    InitTextTables();
    QCoreApplication::setApplicationName(QStringLiteral("Trelvo"));
  }
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    m_prompts = RecordingPrompts();
    m_processEnds = 0;
    m_instancesStarted = 0;
  }

  void startsWithBuiltInSettingsAndSavesThemOnClose() {
    auto window = makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Trelvo"));
    QVERIFY(window->windowState() & Qt::WindowMaximized);
    QCOMPARE(panel(*window, 4), QString::fromStdString(window->settings().SettingsSummary));
    QVERIFY(panel(*window, 4).startsWith(QStringLiteral("Using 30 streams")));
    window->show();
    QVERIFY(window->close());
    QVERIFY(m_prompts.questions.isEmpty());
    QCOMPARE(m_processEnds, 1);
    QVERIFY(QFile::exists(m_folder->filePath(QStringLiteral("settings.dat"))));
    QVERIFY(QFile::exists(m_folder->filePath(QStringLiteral("settings2.dat"))));
  }

  void scanMenusAreGreyedAndRestored() {
    auto window = makeWindow();
    window->EnableScanMenus(false);
    for (const char* name : {"LoadURLsfromclipboard1", "LoadURLsfromfile1", "LoadURLsfromsavedreport1", "OpenReport1",
                             "SaveReport1", "Saveascsvfile1", "SaveRedirectsasCSVfile1", "HTTPSettings1"})
      QVERIFY2(!action(*window, name)->isEnabled(), name);
    for (const char* name : {"Howtoguide1", "Contact1", "About2"}) QVERIFY2(action(*window, name)->isEnabled(), name);
    for (const char* menu : {"URL1", "Save1", "Options1"})
      QVERIFY(window->findChild<QMenu*>(QString::fromUtf8(menu))->menuAction()->isEnabled());
    window->EnableScanMenus(true);
    QVERIFY(action(*window, "OpenReport1")->isEnabled());
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
