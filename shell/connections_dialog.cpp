/*
 * Edits the connection part of a shared Settings record and writes it to the settings folder.
 * showSettings copies the record into the controls; OK goes the other way, checking the proxy
 * fields, filling the record, saving it and loading it again before the dialog closes. Cancel
 * closes first and then loads, which overwrites the edits. Both run their work through run, where
 * errors are reported. A typed password takes a path of its own to m_passwords and is cleared from
 * its field at each showing.
 */
#include "shell/connections_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/errors.h"
#include "base/proxy_url.h"
#include "base/text_utils.h"
#include "scan/scan_options.h"
#include "settings/settings_files.h"
#include "shell/proxy_password.h"
#include "shell/range_spin_box.h"

namespace {

// The limits come from the setting itself, so the box cannot offer a value outside them. Box and
// label are made without a parent and get one when the form becomes part of the dialog's layout.
RangeSpinBox* AddSpinBox(QFormLayout* form, const IntSetting& setting, const char* caption) {
  auto* box = new RangeSpinBox(setting.minimum, setting.maximum);
  box->setFixedWidth(70);
  auto* label = new QLabel(QString::fromUtf8(caption));
  label->setWordWrap(true);
  label->setBuddy(box);
  form->addRow(label, box);
  return box;
}

// A text field that keeps the height its text needs: the word-wrapped
// captions of the dialog ask for their height by their width, and the
// layout would otherwise take it from the fields.
QLineEdit* NewLine(QWidget* parent = nullptr) {
  auto* line = new QLineEdit(parent);
  line->setMinimumHeight(line->sizeHint().height());
  return line;
}

QLineEdit* AddLine(QFormLayout* form, const char* caption, const char* placeholder) {
  auto* line = NewLine();
  line->setPlaceholderText(QString::fromUtf8(placeholder));
  auto* label = new QLabel(QString::fromUtf8(caption));
  label->setBuddy(line);
  form->addRow(label, line);
  return line;
}

// What the environment says about proxies, passwords left out.
QString EnvironmentText() {
  QStringList parts;
  // The ending of the name decides: http_proxy and HTTPS_PROXY have their values passed through
  // withoutProxyPassword, while a variable with another ending is shown as it is.
  for (const auto& [name, value] : readProxyEnvironment())
    parts << QString::fromLocal8Bit((name + "=" + (name.ends_with("_proxy") || name.ends_with("_PROXY")
                                                       ? withoutProxyPassword(value)
                                                       : value))
                                        .c_str());
  return parts.isEmpty() ? QStringLiteral("(no proxy variable is set: every request goes straight to its host)")
                         : parts.join(QStringLiteral("  "));
}

}  // namespace

// No file is read here: the controls show the record as it stands until loadSettings or
// showSettings is called.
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
  m_pageSignals = new QCheckBox(QStringLiteral("Read the page head: meta refresh, canonical, robots, title"), this);
  layout->addWidget(m_pageSignals);
  m_followRefresh = new QCheckBox(QStringLiteral("Follow meta refresh and Refresh"), this);
  m_followRefresh->setToolTip(QStringLiteral(
      "A Refresh header, or a meta refresh in a page head that is read, with a delay of at most the seconds "
      "below becomes the next hop of the redirect chain. A Location always wins."));
  layout->addWidget(m_followRefresh);
  // A second form, because the first is already in the layout above the check boxes and this delay
  // belongs below its own box.
  auto* refreshForm = new QFormLayout;
  m_refreshMaxDelay = AddSpinBox(refreshForm, setting::refreshMaxDelay,
                                 "Follow a refresh of at most this many seconds (0 = only instant ones):");
  layout->addLayout(refreshForm);

  auto* proxy = new QGroupBox(QStringLiteral("Proxy"), this);
  auto* proxyLayout = new QVBoxLayout(proxy);
  auto* choices = new QButtonGroup(this);
  // The order must match the proxy mode numbers: the loop uses one number as index into the
  // captions, index into m_proxyChoices and button id, and chosenProxyMode returns it as the mode
  // to save.
  const char* const captions[] = {"&None: every request goes straight to its host",
                                  "From the &environment (http_proxy, https_proxy, all_proxy, no_proxy):",
                                  "&This proxy:"};
  for (int mode = 0; mode < 3; ++mode) {
    m_proxyChoices[mode] = new QRadioButton(QString::fromUtf8(captions[mode]), proxy);
    choices->addButton(m_proxyChoices[mode], mode);
    proxyLayout->addWidget(m_proxyChoices[mode]);
    // Added inside the loop so that the line stands right under its radio button, indented by 20
    // pixels like the proxy form below.
    if (mode == kEnvironmentProxy) {
      m_environment = NewLine(proxy);
      m_environment->setReadOnly(true);
      m_environment->setAccessibleName(QStringLiteral("Proxy variables of the environment"));
      auto* indented = new QHBoxLayout;
      indented->addSpacing(20);
      indented->addWidget(m_environment);
      proxyLayout->addLayout(indented);
    }
  }
  auto* proxyForm = new QFormLayout;
  proxyForm->setContentsMargins(20, 0, 0, 0);
  m_proxyUrl = AddLine(proxyForm, "&URL:", "http://proxy.example.com:3128 (also https://, socks5://, socks5h://)");
  m_proxyPassword = AddLine(proxyForm, "&Password:", "kept in the desktop's secret store; empty keeps the one given");
  m_proxyPassword->setEchoMode(QLineEdit::Password);
  m_noProxy = AddLine(proxyForm, "E&xceptions:", "hosts reached without it: localhost, .example.com, 10.0.0.0/8");
  proxyLayout->addLayout(proxyForm);
  layout->addWidget(proxy);
  // The signal comes both for the button switched off and for the one switched on. The handler
  // ignores which and reads the state anew, so the last of the two leaves the fields right.
  connect(choices, &QButtonGroup::idToggled, this, [this] { enableProxyFields(); });

  m_chainCookies = new QCheckBox(
      QStringLiteral("Keep &cookies within a redirect chain (send what a hop's Set-Cookie set to its later hops)"), this);
  layout->addWidget(m_chainCookies);

  auto* buttons = new QDialogButtonBox(this);
  m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  layout->addWidget(buttons);
  connect(m_cancel, &QPushButton::clicked, this, &ConnectionsDialog::reject);
  connect(m_ok, &QPushButton::clicked, this, &ConnectionsDialog::ok);
  setMinimumWidth(520);
  // The wrapped captions' height depends on the width, which the dialog's
  // own minimum leaves out: at its narrowest it still has room for all.
  setMinimumHeight(layout->totalHeightForWidth(minimumWidth()));

  // Must come last, as it writes through the pointers to the controls made above.
  showSettings();
}

// A load that throws may have changed part of the record already, so the controls are refreshed on
// that path too. The bare throw then passes on the same exception with its type.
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

// The base call comes first, so the dialog is closed even if the load fails and an error has to be
// shown.
void ConnectionsDialog::reject() {
  QDialog::reject();
  run([this] { loadSettings(); });
}

// A throw skips all later steps: a refused proxy field stops the work before the file is written
// or a password stored, and the dialog stays open because accept comes last.
void ConnectionsDialog::ok() {
  run([this] {
    // A value typed into a spin box counts as the box would settle it.
    for (RangeSpinBox* box : {m_perHost, m_perHostRate, m_retryAfter}) box->interpretText();
    m_settings.keepConnections = m_keep->isChecked();
    m_settings.perHostConnections = m_perHost->value();
    m_settings.perHostRate = m_perHostRate->value();
    m_settings.retryAfterMax = m_retryAfter->value();

    // A password typed into the URL moves to its own field's place: the
    // record and the file get the URL without it.
    const int mode = chosenProxyMode();
    const std::string urlText(trimBlanks(m_proxyUrl->text().toLocal8Bit().toStdString()));
    const std::string noProxy(trimBlanks(m_noProxy->text().toLocal8Bit().toStdString()));
    // The URL and the exceptions are checked only when this proxy is chosen. With another choice
    // their text is still saved, so a proxy can be switched off without losing its address.
    if (mode == kThisProxy) {
      if (const std::string problem = proxyUrlProblem(urlText); !problem.empty()) {
        // Focus is set before the throw, so the user is back in the field at fault once the
        // message is closed.
        m_proxyUrl->setFocus();
        throw Error(problem);
      }
      if (const std::string problem = noProxyProblem(noProxy); !problem.empty()) {
        m_noProxy->setFocus();
        throw Error(problem);
      }
    }
    const ProxyUrlParts parts = splitProxyPassword(urlText);
    std::optional<std::string> password = parts.password;
    // A password in its own field wins over one written in the URL. If both are empty, password
    // has no value and nothing is stored further down.
    if (!m_proxyPassword->text().isEmpty()) password = m_proxyPassword->text().toUtf8().toStdString();
    if (password && !urlText.empty() && proxyUserName(urlText).empty()) {
      m_proxyUrl->setFocus();
      throw Error("A proxy password needs the user name in the URL, as in http://user@proxy.example.com:3128");
    }
    m_settings.proxyMode = mode;
    m_settings.proxyUrl = parts.url;
    m_settings.noProxy = noProxy;
    m_settings.chainCookies = m_chainCookies->isChecked();
    m_settings.tlsFacts = m_tlsFacts->isChecked();
    m_settings.pageSignals = m_pageSignals->isChecked();
    m_settings.followRefresh = m_followRefresh->isChecked();
    m_settings.refreshMaxDelay = m_refreshMaxDelay->value();
    saveConnectionSettings(m_settings, m_folder);
    // Stored only after the file was written, so a failed save leaves the stored password alone.
    // It is filed under the URL without its password, the same text the record now holds.
    if (password && !urlText.empty() && m_passwords) m_passwords->store(parts.url, *password);
    // Reading the file back makes the controls and the listeners of settingsLoaded show what was
    // really saved; it also empties the password field.
    loadSettings();
    accept();
  });
}

void ConnectionsDialog::showSettings() {
  m_keep->setChecked(m_settings.keepConnections);
  m_perHost->setValue(m_settings.perHostConnections);
  m_perHostRate->setValue(m_settings.perHostRate);
  m_retryAfter->setValue(m_settings.retryAfterMax);
  // The mode is used as an index into three buttons, so a value out of range is first brought
  // within the setting's limits.
  m_proxyChoices[setting::proxyMode.clamped(m_settings.proxyMode)]->setChecked(true);
  // The environment is read again at each showing, not just once in the constructor.
  m_environment->setText(EnvironmentText());
  m_proxyUrl->setText(QString::fromLocal8Bit(m_settings.proxyUrl.c_str()));
  // The stored password is never shown. The empty field means "no change" to ok.
  m_proxyPassword->clear();
  m_noProxy->setText(QString::fromLocal8Bit(m_settings.noProxy.c_str()));
  m_chainCookies->setChecked(m_settings.chainCookies);
  m_tlsFacts->setChecked(m_settings.tlsFacts);
  m_pageSignals->setChecked(m_settings.pageSignals);
  // A HEAD answer has no body: the box says so, and is kept as it was for GET scans.
  m_pageSignals->setEnabled(!m_settings.UseHeadRequest);
  m_pageSignals->setToolTip(
      m_settings.UseHeadRequest
          ? QStringLiteral("HEAD requests read no page: choose GET in Options to read page heads.")
          : QStringLiteral("For GET requests answered 2xx with an HTML page, the body is read up to the end of "
                           "its head (at most 64 KiB of text) for its title, canonical, robots and meta refresh. "
                           "Scripts are never run and nothing else is fetched."));
  m_followRefresh->setChecked(m_settings.followRefresh);
  m_refreshMaxDelay->setValue(m_settings.refreshMaxDelay);
  // Needed although the buttons' signal does the same: checking a button that is already checked
  // emits nothing.
  enableProxyFields();
}

int ConnectionsDialog::chosenProxyMode() const {
  for (int mode = 0; mode < 3; ++mode)
    if (m_proxyChoices[mode]->isChecked()) return mode;
  // With no button checked, the answer is the mode that uses no proxy.
  return kNoProxy;
}

void ConnectionsDialog::enableProxyFields() {
  const bool own = m_proxyChoices[kThisProxy]->isChecked();
  // Disabled fields keep their text, so changing to another choice and back loses nothing.
  for (QLineEdit* line : {m_proxyUrl, m_proxyPassword, m_noProxy}) line->setEnabled(own);
}

// An installed runner takes over completely, error reporting included. Without one, a
// std::exception ends in a message box here, and ok or reject returns normally.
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
