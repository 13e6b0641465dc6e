// ConnectionsDialog: where the user sets how a scan treats real sites (kept
// connections, limits per host, waiting on Retry-After, recording TLS facts). Like the Options
// dialog it is created once and kept hidden; loading fills the controls from
// the Settings record, OK takes them back and writes connections.dat, and
// Cancel or the title-bar close reads that file again, dropping the edits.
//
// The Settings record and the folder must outlive the dialog.
#pragma once

#include <QDialog>
#include <functional>

#include "settings/settings.h"

class QCheckBox;
class QPushButton;
class RangeSpinBox;

class ConnectionsDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs a step of OK or Cancel; what it throws is shown to the user.
  using CommandRunner = std::function<void(const std::function<void()>& work)>;

  ConnectionsDialog(Settings& settings, const QString& folder, QWidget* parent = nullptr);

  void setCommandRunner(CommandRunner runner) { m_run = std::move(runner); }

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
  QCheckBox* tlsFactsBox() const { return m_tlsFacts; }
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

  Settings& m_settings;
  QString m_folder;
  CommandRunner m_run;

  QCheckBox* m_keep = nullptr;
  RangeSpinBox* m_perHost = nullptr;
  RangeSpinBox* m_perHostRate = nullptr;
  RangeSpinBox* m_retryAfter = nullptr;
  QCheckBox* m_tlsFacts = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_ok = nullptr;
};
