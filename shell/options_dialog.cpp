/*
 * Shows the program's settings in a fixed-size dialog and carries changes back to the settings
 * files. showSettings() copies the record into the controls and takeControls() copies them back,
 * so the two must cover the same fields. OK takes the controls, writes the files and reads them
 * again before closing; Cancel closes first and then reloads, which drops the edits. Both go
 * through run(), which turns a thrown error into a message.
 */
#include "shell/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "base/errors.h"
#include "settings/settings_files.h"
#include "shell/range_spin_box.h"

namespace {

// The record holds text in the local 8-bit encoding. Characters that encoding lacks do not survive
// the way back through ToBytes().
QString FromBytes(const std::string& text) { return QString::fromLocal8Bit(text); }
std::string ToBytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

QLabel* AddLabel(QWidget* parent, const char* text, int x, int y) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->adjustSize();
  label->move(x, y);
  return label;
}

QLabel* AddWrappedLabel(QWidget* parent, const char* text, QRect geometry) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(geometry);
  // The box is sized for Segoe UI; where a wider font stands in, the text
  // gets smaller rather than cut off or pushed over the controls below it.
  QFont font = label->font();
  // Shrinks in half-point steps and gives up at 6 points, even if the text is still too tall.
  // Starting from 8 that is at most four steps: 7.5, 7, 6.5 and 6.
  while (label->heightForWidth(geometry.width()) > geometry.height() && font.pointSizeF() > 6) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
  }
  return label;
}

QCheckBox* AddCheckBox(QWidget* parent, const char* text, int x, int y) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->adjustSize();
  box->move(x, y);
  return box;
}

// A pick-only list 145 pixels wide.
QComboBox* AddList(QWidget* parent, int x, int y) {
  auto* list = new QComboBox(parent);
  list->setEditable(false);
  list->move(x, y);
  list->resize(145, list->sizeHint().height());
  return list;
}

QLineEdit* AddLineEdit(QWidget* parent, int x, int y) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(x, y, 500, edit->sizeHint().height());
  return edit;
}

// The limits come from the setting's own description, so the box cannot offer a range that differs
// from it.
RangeSpinBox* AddSpinBox(QWidget* parent, const IntSetting& setting, int x, int y) {
  auto* box = new RangeSpinBox(setting.minimum, setting.maximum, parent);
  box->setGeometry(x, y, 54, box->sizeHint().height());
  return box;
}

// The memo keeps line feeds; the record keeps the file's CR LF pairs.
QString MemoText(const std::string& text) { return FromBytes(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
// Expects bare line feeds, as toPlainText() delivers them: "a\nb" becomes "a\r\nb", while an
// existing CR LF would gain a second CR. The copy is needed because replace() changes the string
// in place.
std::string RecordText(const QString& memoText) {
  return ToBytes(QString(memoText).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
}

}  // namespace

OptionsDialog::OptionsDialog(Settings& settings, const QString& folder, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_folder(folder) {
  setWindowTitle(QStringLiteral("Options"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFont(QFont(QStringLiteral("Segoe UI"), 8));
  setFixedSize(577, 601);

  auto* group = new QGroupBox(QStringLiteral("Trelvo Settings"), this);
  group->setGeometry(13, 10, 551, 582);

  AddLabel(group, "Speed (active connections) 1-200:", 36, 24);
  m_speed = AddList(group, 36, 42);
  // The record stores the index of the picked entry and not its text, so the order of these
  // choices is part of what a stored setting means.
  for (const char* choice : SpeedChoices) m_speed->addItem(QString::fromUtf8(choice));

  AddLabel(group, "HTTP version:", 36, 73);
  m_version = AddList(group, 36, 91);
  m_version->addItems({QStringLiteral("HTTP/1.0"), QStringLiteral("HTTP/1.1")});

  AddWrappedLabel(group,
                  "Request method,Get is default. (no impact on speed because only headers are downloaded).",
                  QRect(36, 122, 163, 39));
  m_head = AddCheckBox(group, "Use Head request instead of Get", 36, 167);

  AddLabel(group, "User Agent:", 36, 203);
  m_preset = AddList(group, 36, 220);
  for (const AgentPreset& preset : AgentPresets) m_preset->addItem(QString::fromUtf8(preset.name));
  m_presetAgent = AddLineEdit(group, 36, 250);
  // For display only: takeControls() never reads this box, as the agent string follows from the
  // preset's index.
  m_presetAgent->setReadOnly(true);
  m_presetAgent->setEnabled(false);
  // Picking a preset shows its agent string; nothing else changes until OK.
  connect(m_preset, &QComboBox::activated, this,
          [this](int index) { m_presetAgent->setText(QString::fromUtf8(AgentPresets[size_t(index)].agent)); });

  m_useCustomAgent = AddCheckBox(group, "Use custom User Agent string:", 36, 281);
  m_customAgent = AddLineEdit(group, 36, 301);

  m_addHeaderLines = AddCheckBox(group, "Add custom lines to request header:", 36, 332);
  m_headerLines = new QPlainTextEdit(group);
  m_headerLines->setGeometry(36, 354, 499, 178);
  m_headerLines->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_headerLines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  AddWrappedLabel(group, "Max Redirections (to avoid infinite and long loops when two pages redirect to each other):",
                  QRect(300, 24, 238, 26));
  m_maxRedirections = AddSpinBox(group, setting::MaxRedirections, 300, 55);
  AddWrappedLabel(group,
                  "Connection TimeOut - abort connection if not connected after this period (in seconds):",
                  QRect(300, 120, 228, 26));
  m_timeout = AddSpinBox(group, setting::ConnectionTimeout, 300, 153);

  m_cancel = new QPushButton(QStringLiteral("Cancel"), group);
  m_cancel->setGeometry(379, 541, 75, 33);
  m_ok = new QPushButton(QStringLiteral("OK"), group);
  m_ok->setGeometry(463, 541, 75, 33);
  connect(m_cancel, &QPushButton::clicked, this, &OptionsDialog::reject);
  connect(m_ok, &QPushButton::clicked, this, &OptionsDialog::ok);

  // Has to come last, since it writes to every control created above.
  showSettings();
}

// Listeners get settingsLoaded after a failure too, because part of the record may have changed.
// The error is then passed on, so a caller's later steps do not run.
void OptionsDialog::loadSettings() {
  try {
    LoadSettings(m_settings, m_folder, m_onFilterChoice);
  } catch (...) {
    // The values reached before the bad line are in force: show them.
    showSettings();
    emit settingsLoaded();
    throw;
  }
  showSettings();
  emit settingsLoaded();
}

void OptionsDialog::writeFiles() {
  // Emitted ahead of the save, so directly connected slots can still put their values into the
  // record before it is written.
  emit aboutToSave();
  try {
    SaveSettings(m_settings, m_folder);
  } catch (...) {
    // The empty-agent correction happens before any file is written.
    showSettings();
    throw;
  }
  showSettings();
}

// Escape and the window's close button end up here as well as Cancel. The dialog closes first, so
// an unreadable settings file is reported but cannot keep it open.
void OptionsDialog::reject() {
  QDialog::reject();
  run([this] { loadSettings(); });
}

void OptionsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Set on every showing, wherever the focus was last time. Push buttons in a dialog are
  // auto-default, so pressing Enter straight away cancels.
  m_cancel->setFocus(Qt::OtherFocusReason);
}

void OptionsDialog::ok() {
  run([this] {
    // A value typed into a spin box counts as the box would settle it.
    m_maxRedirections->interpretText();
    m_timeout->interpretText();
    takeControls();
    // Works on the record, so it must follow takeControls() and precede the writing.
    updateDerivedValues(m_settings);
    writeFiles();
    loadSettings();
    // Reached only if nothing above threw. After a failed save or reload the dialog stays open,
    // though the record already holds the values taken from the controls.
    accept();
  });
}

void OptionsDialog::showSettings() {
  const Settings& s = m_settings;
  m_speed->setCurrentIndex(s.SpeedChoice);
  m_version->setCurrentIndex(s.HttpVersionChoice);
  m_head->setChecked(s.UseHeadRequest);
  m_preset->setCurrentIndex(s.AgentPresetChoice);
  // Set explicitly because setCurrentIndex() does not emit activated(), the signal that otherwise
  // fills this box.
  m_presetAgent->setText(FromBytes(s.presetAgentText));
  m_useCustomAgent->setChecked(s.UseCustomAgent);
  m_customAgent->setText(FromBytes(s.CustomAgentText));
  m_addHeaderLines->setChecked(s.AddHeaderLines);
  m_headerLines->setPlainText(MemoText(s.customHeaderText));
  m_maxRedirections->setValue(s.MaxRedirections);
  m_timeout->setValue(s.ConnectionTimeout);
}

void OptionsDialog::takeControls() {
  Settings& s = m_settings;
  s.SpeedChoice = m_speed->currentIndex();
  s.HttpVersionChoice = m_version->currentIndex();
  s.UseHeadRequest = m_head->isChecked();
  // Goes through a function instead of a plain assignment, as the record also keeps the agent text
  // belonging to the preset.
  selectAgentPreset(s, m_preset->currentIndex());
  s.UseCustomAgent = m_useCustomAgent->isChecked();
  s.CustomAgentText = ToBytes(m_customAgent->text());
  s.AddHeaderLines = m_addHeaderLines->isChecked();
  s.customHeaderText = RecordText(m_headerLines->toPlainText());
  s.MaxRedirections = m_maxRedirections->value();
  s.ConnectionTimeout = m_timeout->value();
}

// If m_run is set, it receives the work and any error handling is up to it. Otherwise standard
// exceptions end in a message box here, and other types pass through.
void OptionsDialog::run(const std::function<void()>& work) {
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
