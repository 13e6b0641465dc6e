// OptionsDialog: where the user edits the request and scan settings. Created
// once at start-up and kept (hidden) until the program ends; its controls and
// the Settings record always agree outside an open edit: loading fills the
// controls from the record, OK takes them back into it, and Cancel or the
// title-bar close reloads the files so every unsaved edit is dropped.
//
// The Settings record and the folder must outlive the dialog. The scan reads
// the record, never the controls.
#pragma once

#include <QDialog>
#include <functional>

#include "settings/settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class RangeSpinBox;

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs a step of OK or Cancel; what it throws is shown to the user and
  // goes no further (the window's error handler).
  using CommandRunner = std::function<void(const std::function<void()>& work)>;

  OptionsDialog(Settings& settings, const QString& folder, QWidget* parent = nullptr);

  void setCommandRunner(CommandRunner runner) { m_run = std::move(runner); }
  // Told the filter-by choice the moment loading applies it, so the filter
  // bar takes it as a pick of the user's (column, label, remembered text).
  void setFilterChoiceHandler(std::function<void(int choice)> handler) { m_onFilterChoice = std::move(handler); }

  // LoadSettings, then the controls show what it reached, also when it threw
  // (the error is passed on after settingsLoaded).
  void loadSettings();

  // The controls, for tests and the window.
  QComboBox* speedList() const { return m_speed; }
  QComboBox* versionList() const { return m_version; }
  QCheckBox* headBox() const { return m_head; }
  QComboBox* presetList() const { return m_preset; }
  QLineEdit* presetAgentBox() const { return m_presetAgent; }
  QCheckBox* customAgentBox() const { return m_useCustomAgent; }
  QLineEdit* customAgentEdit() const { return m_customAgent; }
  QCheckBox* headerLinesBox() const { return m_addHeaderLines; }
  QPlainTextEdit* headerLinesMemo() const { return m_headerLines; }
  RangeSpinBox* redirectionsBox() const { return m_maxRedirections; }
  RangeSpinBox* timeoutBox() const { return m_timeout; }
  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* okButton() const { return m_ok; }

 signals:
  // After every load, failed ones included: the status bar takes the summary.
  void settingsLoaded();
  // Before every save: the filter bar puts its choice and texts into the record.
  void aboutToSave();

 public slots:
  // Cancel, Escape and the title-bar close: the dialog closes, then the
  // stored settings are loaded again.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ok();
  // aboutToSave, SaveSettings, and the controls shown again.
  void writeFiles();
  // The record's holders shown in the controls.
  void showSettings();
  // The controls' values into the record's holders (no derived values).
  void takeControls();
  void run(const std::function<void()>& work);

  Settings& m_settings;
  QString m_folder;
  CommandRunner m_run;
  std::function<void(int choice)> m_onFilterChoice;

  QComboBox* m_speed = nullptr;
  QComboBox* m_version = nullptr;
  QCheckBox* m_head = nullptr;
  QComboBox* m_preset = nullptr;
  QLineEdit* m_presetAgent = nullptr;
  QCheckBox* m_useCustomAgent = nullptr;
  QLineEdit* m_customAgent = nullptr;
  QCheckBox* m_addHeaderLines = nullptr;
  QPlainTextEdit* m_headerLines = nullptr;
  RangeSpinBox* m_maxRedirections = nullptr;
  RangeSpinBox* m_timeout = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_ok = nullptr;
};
