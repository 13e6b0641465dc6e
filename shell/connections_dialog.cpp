#include "shell/connections_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/settings_files.h"
#include "shell/range_spin_box.h"

namespace {

RangeSpinBox* AddSpinBox(QFormLayout* form, const IntSetting& setting, const char* caption) {
  auto* box = new RangeSpinBox(setting.minimum, setting.maximum);
  box->setFixedWidth(70);
  auto* label = new QLabel(QString::fromUtf8(caption));
  label->setWordWrap(true);
  label->setBuddy(box);
  form->addRow(label, box);
  return box;
}

}  // namespace

ConnectionsDialog::ConnectionsDialog(Settings& settings, const QString& folder, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_folder(folder) {
  setWindowTitle(QStringLiteral("Connections"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* layout = new QVBoxLayout(this);
  m_keep = new QCheckBox(QStringLiteral("Keep connections open for the next request to the same host"), this);
  layout->addWidget(m_keep);
  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::DontWrapRows);
  m_perHost = AddSpinBox(form, setting::perHostConnections, "At most N requests at once to one host (0 = no limit):");
  m_perHostRate =
      AddSpinBox(form, setting::perHostRate, "At most R new requests a second to one host (0 = no limit):");
  m_retryAfter = AddSpinBox(form, setting::retryAfterMax,
                            "Wait and retry when a server answers 429 or 503 with Retry-After, at most this many "
                            "times (0 = off):");
  layout->addLayout(form);
  m_tlsFacts = new QCheckBox(
      QStringLiteral("Record TLS facts (protocol, cipher, certificate issuer and expiry)"), this);
  layout->addWidget(m_tlsFacts);

  auto* buttons = new QDialogButtonBox(this);
  m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  layout->addWidget(buttons);
  connect(m_cancel, &QPushButton::clicked, this, &ConnectionsDialog::reject);
  connect(m_ok, &QPushButton::clicked, this, &ConnectionsDialog::ok);
  setMinimumWidth(520);

  showSettings();
}

void ConnectionsDialog::loadSettings() {
  try {
    loadConnectionSettings(m_settings, m_folder);
  } catch (...) {
    showSettings();
    emit settingsLoaded();
    throw;
  }
  showSettings();
  emit settingsLoaded();
}

void ConnectionsDialog::reject() {
  QDialog::reject();
  run([this] { loadSettings(); });
}

void ConnectionsDialog::ok() {
  run([this] {
    // A value typed into a spin box counts as the box would settle it.
    for (RangeSpinBox* box : {m_perHost, m_perHostRate, m_retryAfter}) box->interpretText();
    m_settings.keepConnections = m_keep->isChecked();
    m_settings.perHostConnections = m_perHost->value();
    m_settings.perHostRate = m_perHostRate->value();
    m_settings.retryAfterMax = m_retryAfter->value();
    m_settings.tlsFacts = m_tlsFacts->isChecked();
    saveConnectionSettings(m_settings, m_folder);
    loadSettings();
    accept();
  });
}

void ConnectionsDialog::showSettings() {
  m_keep->setChecked(m_settings.keepConnections);
  m_perHost->setValue(m_settings.perHostConnections);
  m_perHostRate->setValue(m_settings.perHostRate);
  m_retryAfter->setValue(m_settings.retryAfterMax);
  m_tlsFacts->setChecked(m_settings.tlsFacts);
}

void ConnectionsDialog::run(const std::function<void()>& work) {
  if (m_run) {
    m_run(work);
    return;
  }
  try {
    work();
  } catch (const std::exception& error) {
    QMessageBox::critical(this, QStringLiteral("Trelvo"), QString::fromLocal8Bit(error.what()));
  }
}
