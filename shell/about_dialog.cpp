/*
 * Shows a fixed-size window with hand-placed labels and closes it on a key press that yields text.
 * The dialog is the event filter of the link label and the OK button, so a key pressed while one
 * of them has focus meets the same test as a key that reaches the dialog itself. The filter also
 * makes the plain label act as a link.
 */
#include "shell/about_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "base/version.h"
#include "shell/help_links.h"
#include "shell/program_icon.h"

namespace {

// No layout manages these labels, so each is sized to its text here; at a new widget's default
// size a longer text would be cut off.
QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->adjustSize();
  label->move(x, y);
  return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFont(QFont(QStringLiteral("Segoe UI"), 8));
  setFixedSize(327, 191);

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("ProgramIcon"));
  image->setGeometry(6, 8, 32, 32);
  image->setPixmap(programIcon().pixmap(32, 32));

  AddLabel(this, QStringLiteral("Trelvo v" TRELVO_VERSION), 96, 27);
  AddLabel(this, QStringLiteral("Bulk checker of URL response headers"), 92, 51);
  AddLabel(this, QStringLiteral("More software, contact, tech support:"), 54, 75);

  m_link = AddLabel(this, QString::fromUtf8(kSiteAddress), 85, 96);
  m_link->setCursor(Qt::PointingHandCursor);
  setLinkColor(Qt::blue);
  m_link->installEventFilter(this);

  m_settings = new QLabel(this);
  m_settings->setGeometry(12, 119, 305, 16);
  m_settings->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(12, 145, 305, 2);

  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setGeometry(243, 159, 75, 25);
  // Without the filter a focused button would take space for itself and click only when the key is
  // released.
  m_ok->installEventFilter(this);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::setSettingsFolder(const QString& folder) {
  const QString text = QStringLiteral("Settings: ") + QDir::toNativeSeparators(folder);
  // A text that fits the fixed 305 pixels comes back unchanged; a longer one loses its middle, so
  // both ends of the path stay readable.
  m_settings->setText(m_settings->fontMetrics().elidedText(text, Qt::ElideMiddle, m_settings->width()));
  m_settings->setToolTip(text);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
  // Returning true stops the event, so the control does not act on a key that has already closed
  // the dialog.
  if (event->type() == QEvent::KeyPress && closeOnCharacter(static_cast<QKeyEvent&>(*event))) return true;
  if (watched == m_link) {
    switch (event->type()) {
      case QEvent::Enter:
        setLinkColor(Qt::red);
        break;
      case QEvent::Leave:
        setLinkColor(Qt::blue);
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) openPage(productPageUrl());
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
  if (!closeOnCharacter(*event)) QDialog::keyPressEvent(event);
}

// Enter, Escape and space pass because Qt gives them the texts "\r", "\x1b" and " "; Shift or F5
// has an empty text.
bool AboutDialog::closeOnCharacter(const QKeyEvent& event) {
  // Alt combinations are menu accelerators, not characters typed.
  if (event.text().isEmpty() || (event.modifiers() & Qt::AltModifier)) return false;
  accept();
  return true;
}

void AboutDialog::setLinkColor(Qt::GlobalColor color) {
  QPalette palette = m_link->palette();
  palette.setColor(QPalette::WindowText, color);
  m_link->setPalette(palette);
}
