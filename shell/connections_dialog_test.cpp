// The Connections dialog against a real connections.dat in a temporary
// folder: what it shows, what OK writes and what Cancel drops, and where a
// proxy password goes. No secret store answers here (the test's
// environment points D-Bus nowhere), as on a machine without one.
#include "shell/connections_dialog.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

#include "base/errors.h"
#include "base/text_utils.h"
#include "scan/scan_options.h"
#include "settings/settings_files.h"
#include "shell/proxy_password.h"
#include "shell/range_spin_box.h"
#include "shell/recording_user_prompts.h"

class ConnectionsDialogTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir* m_dir = nullptr;
  Settings* m_settings = nullptr;
  ConnectionsDialog* m_dialog = nullptr;
  RecordingPrompts* m_prompts = nullptr;
  ProxyPasswords* m_passwords = nullptr;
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
    m_dialog->setProxyPasswords(m_passwords);
    connect(m_dialog, &ConnectionsDialog::settingsLoaded, this, [this] { ++m_loads; });
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
  }
  // Whether any file of the folder holds bytes.
  bool folderHolds(const QByteArray& bytes) const {
    QDirIterator files(m_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes)) return true;
    }
    return false;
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
    m_prompts = new RecordingPrompts;
    m_passwords = new ProxyPasswords(*m_prompts, nullptr);
  }

  void cleanup() {
    delete m_dialog;
    m_dialog = nullptr;
    delete m_passwords;
    delete m_prompts;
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

  void thePageSettingsAreSavedOnlyWhenNotTheirDefaultsAndHeadScansSaySo() {
    createDialog();
    QVERIFY(!m_dialog->pageSignalsBox()->isChecked());
    QVERIFY(!m_dialog->followRefreshBox()->isChecked());
    QCOMPARE(m_dialog->refreshMaxDelayBox()->value(), 0);
    m_dialog->pageSignalsBox()->setChecked(true);
    m_dialog->followRefreshBox()->setChecked(true);
    m_dialog->refreshMaxDelayBox()->setValue(3);
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(readFile(kConnectionsFileName),
             QByteArray("keepConnections=0\r\nperHostConnections=0\r\nperHostRate=0\r\nretryAfterMax=0\r\n"
                        "pageSignals=1\r\nfollowRefresh=1\r\nrefreshMaxDelay=3\r\n"));
    const ScanOptions options = scanOptionsFrom(*m_settings);
    QVERIFY(options.pageSignals && options.followRefresh);
    QCOMPARE(options.refreshMaxDelay, 3);

    m_dialog->show();
    m_dialog->pageSignalsBox()->setChecked(false);
    m_dialog->followRefreshBox()->setChecked(false);
    m_dialog->refreshMaxDelayBox()->setValue(0);
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QCOMPARE(readFile(kConnectionsFileName),
             QByteArray("keepConnections=0\r\nperHostConnections=0\r\nperHostRate=0\r\nretryAfterMax=0\r\n"));

    // With HEAD requests the box cannot be ticked, and says why.
    m_settings->UseHeadRequest = true;
    m_dialog->showSettings();
    QVERIFY(!m_dialog->pageSignalsBox()->isEnabled());
    QVERIFY(m_dialog->pageSignalsBox()->toolTip().contains(QStringLiteral("HEAD requests read no page")));
  }

  void everyTextFieldIsTallEnoughForItsText() {
    // The wrapped captions above the proxy group take their height from the
    // width, which the dialog's minimum size left out: at that size the
    // fields below them were squeezed onto each other.
    createDialog();
    m_dialog->resize(m_dialog->minimumSize());
    QCoreApplication::processEvents();
    QLineEdit* const fields[] = {m_dialog->environmentBox(), m_dialog->proxyUrlBox(), m_dialog->proxyPasswordBox(),
                                 m_dialog->noProxyBox()};
    int below = 0;
    for (QLineEdit* line : fields) {
      const QRect place(line->mapTo(m_dialog, QPoint(0, 0)), line->size());
      QVERIFY2(line->height() >= line->sizeHint().height() && place.top() >= below,
               qPrintable(line->placeholderText() + ": " + QString::number(line->height())));
      below = place.bottom();
    }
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

  void theProxyFieldsOpenOnlyForThisProxyAndTheEnvironmentShowsWithoutPasswords() {
    qputenv("https_proxy", "http://envuser:envsecret@envproxy:3128");
    qputenv("no_proxy", "localhost");
    createDialog();
    qunsetenv("https_proxy");
    qunsetenv("no_proxy");
    QVERIFY(m_dialog->proxyChoice(kNoProxy)->isChecked());
    QVERIFY(!m_dialog->chainCookiesBox()->isChecked());
    const QString environment = m_dialog->environmentBox()->text();
    QVERIFY2(environment.contains(QStringLiteral("https_proxy=http://envuser@envproxy:3128")), qPrintable(environment));
    QVERIFY(environment.contains(QStringLiteral("no_proxy=localhost")));
    QVERIFY(!environment.contains(QStringLiteral("envsecret")));
    QVERIFY(m_dialog->environmentBox()->isReadOnly());
    QLineEdit* const fields[] = {m_dialog->proxyUrlBox(), m_dialog->proxyPasswordBox(), m_dialog->noProxyBox()};
    for (int mode : {kNoProxy, kEnvironmentProxy, kThisProxy}) {
      m_dialog->proxyChoice(mode)->click();
      for (QLineEdit* field : fields) QCOMPARE(field->isEnabled(), mode == kThisProxy);
    }
    QCOMPARE(m_dialog->proxyPasswordBox()->echoMode(), QLineEdit::Password);

    // Keyboard alone: the choice by its mnemonic, then Tab into the URL.
    m_dialog->proxyChoice(kNoProxy)->click();
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog));
    QTest::keyClick(m_dialog->windowHandle(), Qt::Key_T, Qt::AltModifier);
    // A mnemonic clicks the button after a short flash.
    QTRY_VERIFY(m_dialog->proxyChoice(kThisProxy)->isChecked());
    QTest::keyClick(m_dialog->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_dialog->proxyUrlBox());

    // Laid out whole on a 1024 x 600 screen, title bar aside.
    const QSize size = m_dialog->sizeHint();

    QVERIFY2(size.width() <= 1024 && size.height() <= 560,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
  }

  void theProxyRoundTripsThroughTheFileAndItsPasswordGoesToNoFile() {
    QFETCH(QString, url);
    QFETCH(QString, password);
    createDialog();
    m_dialog->proxyChoice(kThisProxy)->click();
    m_dialog->proxyUrlBox()->setText(url);
    m_dialog->proxyPasswordBox()->setText(password);
    m_dialog->noProxyBox()->setText(QStringLiteral(" localhost, .internal "));
    m_dialog->chainCookiesBox()->setChecked(true);
    QSignalSpy stored(m_passwords, &ProxyPasswords::storeFinished);
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(readFile(kConnectionsFileName),
             QByteArray("keepConnections=0\r\nperHostConnections=0\r\nperHostRate=0\r\nretryAfterMax=0\r\n"
                        "proxyMode=2\r\nproxyUrl=http://bob@127.0.0.1:3128\r\nnoProxy=localhost, .internal\r\n"
                        "chainCookies=1\r\n"));
    QVERIFY(m_settings->SettingsSummary.ends_with("Proxy: http://bob@127.0.0.1:3128; Chain cookies; "));
    // No secret store here: the password stays for the session, the user
    // is told so, and no file of the folder has it.
    QVERIFY(stored.wait(10000));
    QCOMPARE(stored.first().first().toBool(), false);
    QCOMPARE(m_prompts->messages.size(), 1);
    QVERIFY2(m_prompts->messages.first().contains(QStringLiteral("for it at the first scan after the next start")),
             qPrintable(m_prompts->messages.first()));
    QVERIFY(!m_prompts->messages.first().contains(QStringLiteral("hunter2")));
    QVERIFY(!folderHolds("hunter2"));
    QCOMPARE(m_passwords->withPassword("http://bob@127.0.0.1:3128"), std::string("http://bob:hunter2@127.0.0.1:3128"));

    // Shown again: what the file holds, the password field empty.
    m_dialog->show();
    QVERIFY(m_dialog->proxyChoice(kThisProxy)->isChecked());
    QCOMPARE(m_dialog->proxyUrlBox()->text(), QStringLiteral("http://bob@127.0.0.1:3128"));
    QCOMPARE(m_dialog->proxyPasswordBox()->text(), QString());
    QCOMPARE(m_dialog->noProxyBox()->text(), QStringLiteral("localhost, .internal"));
    QVERIFY(m_dialog->chainCookiesBox()->isChecked());

    // Switched back to none: the URL is kept for later, nothing else.
    m_dialog->proxyChoice(kNoProxy)->click();
    m_dialog->chainCookiesBox()->setChecked(false);
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QCOMPARE(readFile(kConnectionsFileName),
             QByteArray("keepConnections=0\r\nperHostConnections=0\r\nperHostRate=0\r\nretryAfterMax=0\r\n"
                        "proxyUrl=http://bob@127.0.0.1:3128\r\nnoProxy=localhost, .internal\r\n"));
    QCOMPARE(m_settings->SettingsSummary, makeSettingsSummary(Settings{*m_settings}));
    QVERIFY(!QString::fromStdString(m_settings->SettingsSummary).contains(QStringLiteral("Proxy")));
  }
  void theProxyRoundTripsThroughTheFileAndItsPasswordGoesToNoFile_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("password");
    QTest::newRow("typed into the URL") << QStringLiteral("http://bob:hunter2@127.0.0.1:3128") << QString();
    QTest::newRow("typed into its field") << QStringLiteral(" http://bob@127.0.0.1:3128 ") << QStringLiteral("hunter2");
    QTest::newRow("the field wins over the URL")
        << QStringLiteral("http://bob:older@127.0.0.1:3128") << QStringLiteral("hunter2");
  }

  void okRefusesAProxyItCannotUse() {
    QFETCH(QString, url);
    QFETCH(QString, password);
    QFETCH(QString, message);
    createDialog();
    m_dialog->proxyChoice(kThisProxy)->click();
    m_dialog->proxyUrlBox()->setText(url);
    m_dialog->proxyPasswordBox()->setText(password);
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(message), qPrintable(m_errors.first()));
    QVERIFY(!m_errors.first().contains(QStringLiteral("hunter2")));
    // The dialog stays open on the field to mend, and nothing is written.
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(QApplication::focusWidget(), m_dialog->proxyUrlBox());
    QCOMPARE(readFile(kConnectionsFileName), QByteArray("<missing>"));
    QCOMPARE(m_passwords->withPassword("http://bob@proxy:3128"), std::string("http://bob@proxy:3128"));
  }
  void okRefusesExceptionsItCannotRead() {
    createDialog();
    m_dialog->proxyChoice(kThisProxy)->click();
    m_dialog->proxyUrlBox()->setText(QStringLiteral("http://proxy:3128"));
    m_dialog->noProxyBox()->setText(QStringLiteral("localhost, 10.0.0.0/99, example.com:http"));
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(QStringLiteral("\"10.0.0.0/99\", \"example.com:http\"")),
             qPrintable(m_errors.first()));
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(QApplication::focusWidget(), m_dialog->noProxyBox());
    QCOMPARE(readFile(kConnectionsFileName), QByteArray("<missing>"));
  }

  void okRefusesAProxyItCannotUse_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("Enter the proxy's URL");
    QTest::newRow("another scheme") << QStringLiteral("ftp://bob:hunter2@proxy:21") << QString()
                                    << QStringLiteral("The proxy \"ftp://bob@proxy:21\" has the scheme \"ftp\"");
    QTest::newRow("a bad port") << QStringLiteral("http://bob:hunter2@proxy:99999") << QString()
                                << QStringLiteral("a port is a number from 1 to 65535");
    QTest::newRow("a password without a user") << QStringLiteral("http://proxy:3128") << QStringLiteral("hunter2")
                                               << QStringLiteral("needs the user name in the URL");
  }
};

QTEST_MAIN(ConnectionsDialogTest)
#include "connections_dialog_test.moc"
