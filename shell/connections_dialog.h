// ConnectionsDialog: where the user sets how a scan treats real sites (kept
// connections, limits per host, waiting on Retry-After, the proxy, cookies
// within a redirect chain, recording TLS facts). Like the Options
// dialog it is created once and kept hidden; loading fills the controls from
// the Settings record, OK takes them back and writes connections.dat, and
// Cancel or the title-bar close reads that file again, dropping the edits.
//
// A proxy password typed in it (in its own field, or in the URL) goes to
// ProxyPasswords, never into the record or the file.
//
// The Settings record, the folder and the ProxyPasswords must outlive the
// dialog.
#pragma once

#include <QDialog>
#include <functional>

#include "settings/settings.h"

class ProxyPasswords;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RangeSpinBox;

class ConnectionsDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs a step of OK or Cancel; what it throws is shown to the user.
  using CommandRunner = std::function<void(const std::function<void()>& work)>;

  ConnectionsDialog(Settings& settings, const QString& folder, QWidget* parent = nullptr);

  void setCommandRunner(CommandRunner runner) { m_run = std::move(runner); }
  // Where OK puts a proxy password; without it a typed password is dropped.
  void setProxyPasswords(ProxyPasswords* passwords) { m_passwords = passwords; }

  // loadConnectionSettings, then the controls show what it reached, also
  // when it threw (the error is passed on after settingsLoaded).
  void loadSettings();
  // The controls show the record's values: after the window's LoadSettings,
  // which reads connections.dat with the other files.
  void showSettings();

  // The controls, for tests.
  QCheckBox* keepConnectionsBox() const { return m_keep; }
  RangeSpinBox* perHostBox() const { return m_perHost; }
  RangeSpinBox* perHostRateBox() const { return m_perHostRate; }
  RangeSpinBox* retryAfterBox() const { return m_retryAfter; }
  // The proxy choices in ProxyMode order: none, from the environment, this proxy.
  QRadioButton* proxyChoice(int mode) const { return m_proxyChoices[mode]; }
  QLineEdit* environmentBox() const { return m_environment; }
  QLineEdit* proxyUrlBox() const { return m_proxyUrl; }
  QLineEdit* proxyPasswordBox() const { return m_proxyPassword; }
  QLineEdit* noProxyBox() const { return m_noProxy; }
  QCheckBox* chainCookiesBox() const { return m_chainCookies; }
  QCheckBox* tlsFactsBox() const { return m_tlsFacts; }
  QCheckBox* pageSignalsBox() const { return m_pageSignals; }
  QCheckBox* followRefreshBox() const { return m_followRefresh; }
  RangeSpinBox* refreshMaxDelayBox() const { return m_refreshMaxDelay; }
  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* okButton() const { return m_ok; }

 signals:
  // After every load, failed ones included: the status bar takes the summary.
  void settingsLoaded();

 public slots:
  // Cancel, Escape and the title-bar close: the dialog closes, then
  // connections.dat is read again.
  void reject() override;

 private:
  void ok();
  void run(const std::function<void()>& work);
  // The proxy fields can be edited only for "this proxy".
  void enableProxyFields();
  int chosenProxyMode() const;

  Settings& m_settings;
  QString m_folder;
  CommandRunner m_run;

  QCheckBox* m_keep = nullptr;
  RangeSpinBox* m_perHost = nullptr;
  RangeSpinBox* m_perHostRate = nullptr;
  RangeSpinBox* m_retryAfter = nullptr;
  QRadioButton* m_proxyChoices[3] = {};
  QLineEdit* m_environment = nullptr;
  QLineEdit* m_proxyUrl = nullptr;
  QLineEdit* m_proxyPassword = nullptr;
  QLineEdit* m_noProxy = nullptr;
  QCheckBox* m_chainCookies = nullptr;
  ProxyPasswords* m_passwords = nullptr;
  QCheckBox* m_tlsFacts = nullptr;
  QCheckBox* m_pageSignals = nullptr;
  QCheckBox* m_followRefresh = nullptr;
  RangeSpinBox* m_refreshMaxDelay = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_ok = nullptr;
};
