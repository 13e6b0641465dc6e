// The Options dialog against real settings files in a temporary folder, and
// the range rule of its spin boxes.
#include "shell/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <string>

#include "base/errors.h"
#include "base/text_utils.h"
#include "settings/settings_files.h"
#include "shell/range_spin_box.h"

namespace {

const char kChromeAgent[] =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/41.0.2228.0 Safari/537.36";

// Picks an entry as the user does, so the list's activated handling runs.
void Pick(QComboBox* list, const QString& text) {
  const int index = list->findText(text);
  QVERIFY(index >= 0);
  list->setCurrentIndex(index);
  emit list->activated(index);
}

}  // namespace

class OptionsDialogTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir* m_dir = nullptr;
  Settings* m_settings = nullptr;
  OptionsDialog* m_dialog = nullptr;
  QStringList m_errors;
  int m_loads = 0;
  QList<int> m_filterChoices;  // as the filter bar was told them

  QString path(const char* name) const { return m_dir->filePath(QString::fromUtf8(name)); }
  QByteArray readFile(const char* name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  void writeFile(const char* name, const QByteArray& bytes) {
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Creates the dialog as start-up does: it loads the settings at once.
  void createDialog() {
    m_dialog = new OptionsDialog(*m_settings, m_dir->path());
    m_dialog->setCommandRunner([this](const std::function<void()>& work) {
      try {
        work();
      } catch (const Error& error) {
        m_errors << QString::fromLocal8Bit(error.what());
      }
    });
    connect(m_dialog, &OptionsDialog::settingsLoaded, this, [this] { ++m_loads; });
    m_dialog->setFilterChoiceHandler([this](int choice) { m_filterChoices << choice; });
    try {
      m_dialog->loadSettings();
    } catch (const Error& error) {
      m_errors << QString::fromLocal8Bit(error.what());
    }
  }
  // Shows the dialog and gives it the keyboard, as a user opening it would.
  void showDialog() {
    m_dialog->show();
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
  }
  // Types text into a spin box, replacing what it held.
  static void typeInto(RangeSpinBox* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
  }

 private slots:
  void initTestCase() {
    std::setlocale(LC_ALL, "");
    initTextTables();
  }

  void init() {
    m_dir = new QTemporaryDir;
    m_settings = new Settings;
    m_errors.clear();
    m_loads = 0;
    m_filterChoices.clear();
  }

  void cleanup() {
    delete m_dialog;
    m_dialog = nullptr;
    delete m_settings;
    delete m_dir;
  }

  void firstStartShowsTheDefaults() {
    createDialog();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_dialog->speedList()->currentText(), QStringLiteral("Use 30 streams"));
    QCOMPARE(m_dialog->versionList()->currentText(), QStringLiteral("HTTP/1.1"));
    QCOMPARE(m_dialog->presetList()->currentText(), QStringLiteral("Google"));
    QCOMPARE(m_dialog->presetAgentBox()->text(), QString::fromUtf8(AgentPresets[1].agent));
    QVERIFY(m_dialog->customAgentBox()->isChecked());
    QCOMPARE(m_dialog->customAgentEdit()->text(), QStringLiteral("Trelvo v1.3"));
    QVERIFY(m_dialog->headerLinesMemo()->toPlainText().isEmpty());
    QCOMPARE(m_dialog->redirectionsBox()->value(), 10);
    QCOMPARE(m_dialog->timeoutBox()->value(), 30);
    QVERIFY(!m_dialog->headBox()->isChecked());
    QCOMPARE(m_dialog->speedList()->count(), 18);
    QCOMPARE(m_dialog->presetList()->count(), 15);
    QCOMPARE(m_loads, 1);

    showDialog();
    QCOMPARE(QApplication::focusWidget(), m_dialog->cancelButton());
    QCOMPARE(m_dialog->size(), QSize(577, 601));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Options"));
  }

  void okSavesEveryControlAndReloads() {
    createDialog();
    showDialog();
    Pick(m_dialog->speedList(), QStringLiteral("Use 125 streams"));
    Pick(m_dialog->versionList(), QStringLiteral("HTTP/1.0"));
    Pick(m_dialog->presetList(), QStringLiteral("Chrome"));
    QCOMPARE(m_dialog->presetAgentBox()->text(), QString::fromUtf8(kChromeAgent));
    m_dialog->customAgentBox()->setChecked(false);
    m_dialog->headBox()->setChecked(true);
    m_dialog->headerLinesMemo()->setPlainText(QStringLiteral("X-One: 1\nX-Two: 2"));
    m_dialog->redirectionsBox()->setValue(3);
    // Typed and not yet left: OK still takes the settled value.
    typeInto(m_dialog->timeoutBox(), QStringLiteral("0"));
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);

    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    // Headers typed with the box unticked are saved all the same.
    QCOMPARE(readFile(kSettingsFileName), QByteArray("15\r\n0\r\n12\r\n0\r\nTrelvo v1.3\r\n0\r\n0\r\n3\r\n-1\r\n1\r\n"));
    QCOMPARE(readFile(kHeaderFileName), QByteArray("X-One: 1\r\nX-Two: 2"));
    QVERIFY(readFile(kFilterFileName) != "<missing>");
    QVERIFY(readFile(kRawHeaderFileName) != "<missing>");
    QCOMPARE(m_settings->StreamCount, 125);
    QCOMPARE(m_settings->RequestVersion, std::string("1.0"));
    QCOMPARE(m_settings->AgentText, std::string(kChromeAgent));
    QCOMPARE(m_settings->ConnectionTimeout, 1);
    QCOMPARE(m_dialog->timeoutBox()->value(), 1);
    QCOMPARE(m_settings->SettingsSummary, "Using 125 streams; HTTP version: 1.0; Head request; Timeout: 1sec; Agent: " +
                                              std::string(kChromeAgent) + "; ");
    QCOMPARE(m_loads, 2);
  }

  void emptyCustomAgentBecomesTheDefaultUnticked() {
    createDialog();
    showDialog();
    m_dialog->customAgentBox()->setChecked(true);
    m_dialog->customAgentEdit()->clear();
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);

    QVERIFY(!m_dialog->customAgentBox()->isChecked());
    QCOMPARE(m_dialog->customAgentEdit()->text(), QStringLiteral("Trelvo v1.3"));
    QVERIFY(readFile(kSettingsFileName).startsWith("7\r\n1\r\n1\r\n0\r\nTrelvo v1.3\r\n"));
    QCOMPARE(m_settings->AgentText, std::string(AgentPresets[1].agent));
  }

  void cancelAndTitleBarCloseBringBackTheStoredSettings_data() {
    QTest::addColumn<bool>("byTitleBar");
    QTest::newRow("Cancel") << false;
    QTest::newRow("title-bar close") << true;
  }
  void cancelAndTitleBarCloseBringBackTheStoredSettings() {
    QFETCH(bool, byTitleBar);
    writeFile(kSettingsFileName, "3\r\n1\r\n5\r\n0\r\nMine\r\n2\r\n-1\r\n7\r\n0\r\n44\r\n");
    writeFile(kHeaderFileName, "X-Kept: 1");
    writeFile(kFilterFileName, "\r\n\r\n2.5\r\n");
    createDialog();
    const std::string agent = m_settings->AgentText;
    showDialog();
    Pick(m_dialog->presetList(), QStringLiteral("Chrome"));
    Pick(m_dialog->speedList(), QStringLiteral("Use 200 streams"));
    m_dialog->customAgentBox()->setChecked(true);
    m_dialog->headerLinesMemo()->setPlainText(QStringLiteral("X-Dropped: 1"));
    typeInto(m_dialog->redirectionsBox(), QStringLiteral("99"));
    // The filter bar's unsaved text is dropped by the reload as well.
    m_settings->FilterTexts[2] = "unsaved";

    if (byTitleBar)
      m_dialog->close();
    else
      QTest::mouseClick(m_dialog->cancelButton(), Qt::LeftButton);

    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_loads, 2);
    QCOMPARE(m_settings->AgentText, agent);
    QCOMPARE(m_dialog->presetList()->currentText(), QStringLiteral("Opera Linux"));
    QCOMPARE(m_dialog->presetAgentBox()->text(), QString::fromUtf8(AgentPresets[5].agent));
    QCOMPARE(m_dialog->speedList()->currentIndex(), 3);
    QVERIFY(!m_dialog->customAgentBox()->isChecked());
    QCOMPARE(m_dialog->headerLinesMemo()->toPlainText(), QStringLiteral("X-Kept: 1"));
    QCOMPARE(m_dialog->redirectionsBox()->value(), 7);
    QCOMPARE(m_dialog->timeoutBox()->value(), 44);
    QCOMPARE(m_settings->FilterColumnChoice, 2);
    QCOMPARE(m_filterChoices, (QList<int>{2, 2}));
    QCOMPARE(m_settings->FilterTexts[2], std::string("2.5"));
    QCOMPARE(readFile(kHeaderFileName), QByteArray("X-Kept: 1"));
  }

  void failedLoadLeavesTheControlsAtTheValuesReached() {
    createDialog();
    // Five good lines, then a sixth that is no number.
    writeFile(kSettingsFileName, "17\r\n0\r\n12\r\n0\r\nOther\r\nsix\r\n-1\r\n5\r\n-1\r\n9\r\n");
    showDialog();
    typeInto(m_dialog->redirectionsBox(), QStringLiteral("20"));
    QTest::mouseClick(m_dialog->cancelButton(), Qt::LeftButton);

    QCOMPARE(m_errors, QStringList{QStringLiteral("'six' is not a valid integer value")});
    QCOMPARE(m_filterChoices, QList<int>{0});  // only the first start's defaults reached it
    QCOMPARE(m_dialog->speedList()->currentText(), QStringLiteral("Use 200 streams"));
    QCOMPARE(m_dialog->versionList()->currentText(), QStringLiteral("HTTP/1.0"));
    QCOMPARE(m_dialog->presetList()->currentText(), QStringLiteral("Chrome"));
    QCOMPARE(m_dialog->presetAgentBox()->text(), QString::fromUtf8(kChromeAgent));
    QVERIFY(!m_dialog->customAgentBox()->isChecked());
    QCOMPARE(m_dialog->customAgentEdit()->text(), QStringLiteral("Other"));
    // Lines after the bad one keep the values held before the reload.
    QCOMPARE(m_dialog->redirectionsBox()->value(), 10);
    QVERIFY(!m_dialog->headerLinesBox()->isChecked());
    QCOMPARE(m_dialog->timeoutBox()->value(), 30);
    QCOMPARE(m_settings->StreamCount, 200);
    QCOMPARE(m_settings->AgentText, std::string(kChromeAgent));
  }

  void spinBoxSettlesTypedTextOnLeavingIt_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("settled");
    QTest::newRow("above the range") << "500" << 100;
    QTest::newRow("below the range") << "0" << 1;
    QTest::newRow("negative") << "-7" << 1;
    QTest::newRow("too long for an integer") << "99999999999999999999" << 100;
    QTest::newRow("no number") << "abc" << 1;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("in range") << "42" << 42;
  }
  void spinBoxSettlesTypedTextOnLeavingIt() {
    QFETCH(QString, typed);
    QFETCH(int, settled);
    QWidget window;
    auto* box = new RangeSpinBox(1, 100, &window);
    box->setValue(10);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    typeInto(box, typed);
    QCOMPARE(box->text(), typed);  // the keystrokes were taken as typed
    other->setFocus();
    QCOMPARE(box->value(), settled);
    QCOMPARE(box->text(), QString::number(settled));
  }
};

QTEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"
