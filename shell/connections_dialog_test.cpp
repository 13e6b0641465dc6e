// The Connections dialog against a real connections.dat in a temporary
// folder: what it shows, what OK writes and what Cancel drops.
#include "shell/connections_dialog.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

#include "base/errors.h"
#include "base/text_utils.h"
#include "scan/scan_options.h"
#include "settings/settings_files.h"
#include "shell/range_spin_box.h"

class ConnectionsDialogTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir* m_dir = nullptr;
  Settings* m_settings = nullptr;
  ConnectionsDialog* m_dialog = nullptr;
  QStringList m_errors;
  int m_loads = 0;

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
  void createDialog() {
    m_dialog = new ConnectionsDialog(*m_settings, m_dir->path());
    m_dialog->setCommandRunner([this](const std::function<void()>& work) {
      try {
        work();
      } catch (const Error& error) {
        m_errors << QString::fromLocal8Bit(error.what());
      }
    });
    connect(m_dialog, &ConnectionsDialog::settingsLoaded, this, [this] { ++m_loads; });
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
  }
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
    updateDerivedValues(*m_settings);
    m_errors.clear();
    m_loads = 0;
  }

  void cleanup() {
    delete m_dialog;
    m_dialog = nullptr;
    delete m_settings;
    delete m_dir;
  }

  void showsTheDefaultsWithTheTablesRanges() {
    createDialog();
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Connections"));
    QCOMPARE(m_dialog->keepConnectionsBox()->text(),
             QStringLiteral("Keep connections open for the next request to the same host"));
    QVERIFY(!m_dialog->keepConnectionsBox()->isChecked());
    const struct {
      RangeSpinBox* box;
      int maximum;
    } boxes[] = {{m_dialog->perHostBox(), 200}, {m_dialog->perHostRateBox(), 1000}, {m_dialog->retryAfterBox(), 10}};
    for (const auto& b : boxes) {
      QCOMPARE(b.box->value(), 0);
      QCOMPARE(b.box->minimum(), 0);
      QCOMPARE(b.box->maximum(), b.maximum);
    }
  }

  void okWritesTheFileAndTheSummaryCancelDropsTheEdits() {
    createDialog();
    m_dialog->keepConnectionsBox()->setChecked(true);
    m_dialog->perHostBox()->setValue(8);
    m_dialog->perHostRateBox()->setValue(20);
    // Typed and not yet left: OK takes the value as the box settles it.
    typeInto(m_dialog->retryAfterBox(), QStringLiteral("50"));
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(readFile(kConnectionsFileName),
             QByteArray("keepConnections=1\r\nperHostConnections=8\r\nperHostRate=20\r\nretryAfterMax=10\r\n"));
    // Only its own file is written.
    QCOMPARE(readFile(kSettingsFileName), QByteArray("<missing>"));
    QCOMPARE(m_settings->retryAfterMax, 10);
    QVERIFY(m_settings->SettingsSummary.ends_with("Keep-alive; 8/host; 20 new/s/host; Retry-After: 10; "));
    QCOMPARE(m_loads, 1);

    m_dialog->show();
    m_dialog->keepConnectionsBox()->setChecked(false);
    m_dialog->perHostBox()->setValue(100);
    QTest::mouseClick(m_dialog->cancelButton(), Qt::LeftButton);
    QVERIFY(m_dialog->keepConnectionsBox()->isChecked());
    QCOMPARE(m_dialog->perHostBox()->value(), 8);
    QCOMPARE(m_settings->perHostConnections, 8);
    QCOMPARE(m_loads, 2);
  }

  void theTlsFactsBoxIsSavedOnlyWhenTicked() {
    createDialog();
    QCOMPARE(m_dialog->tlsFactsBox()->text(),
             QStringLiteral("Record TLS facts (protocol, cipher, certificate issuer and expiry)"));
    QVERIFY(!m_dialog->tlsFactsBox()->isChecked());
    m_dialog->tlsFactsBox()->setChecked(true);
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(readFile(kConnectionsFileName),
             QByteArray("keepConnections=0\r\nperHostConnections=0\r\nperHostRate=0\r\nretryAfterMax=0\r\n"
                        "tlsFacts=1\r\n"));
    QVERIFY(m_settings->tlsFacts);
    QVERIFY(m_settings->SettingsSummary.ends_with("TLS facts; "));
    QVERIFY(scanOptionsFrom(*m_settings).tlsFacts);

    // Unticked, the file is what it was before the setting existed, and an
    // earlier version reads it (it refuses a key it does not know).
    m_dialog->show();
    m_dialog->tlsFactsBox()->setChecked(false);
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QCOMPARE(readFile(kConnectionsFileName),
             QByteArray("keepConnections=0\r\nperHostConnections=0\r\nperHostRate=0\r\nretryAfterMax=0\r\n"));
    QVERIFY(!m_settings->tlsFacts);
    QVERIFY(!m_settings->SettingsSummary.ends_with("TLS facts; "));
  }

  void aBadLineIsShownWithTheValuesReached() {
    writeFile(kConnectionsFileName, "perHostConnections=4\r\nretryAfterMax=x\r\n");
    createDialog();
    QTest::mouseClick(m_dialog->cancelButton(), Qt::LeftButton);
    QCOMPARE(m_errors, QStringList{QStringLiteral("'x' is not a valid integer value")});
    QCOMPARE(m_dialog->perHostBox()->value(), 4);
    QCOMPARE(m_dialog->retryAfterBox()->value(), 0);
    QCOMPARE(m_loads, 1);
  }
};

QTEST_MAIN(ConnectionsDialogTest)
#include "connections_dialog_test.moc"
