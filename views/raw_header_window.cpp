#include "views/raw_header_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "results/shown_text.h"
#include "views/screens_present.h"

namespace {

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

// The window's own caption, before a row's header is shown and once the rows
// it named are gone.
constexpr char kCaption[] = "Raw Header";

}  // namespace

RawHeaderWindow::RawHeaderWindow(QWidget* mainWindow) : QWidget(mainWindow, Qt::Tool) {
  // A tool window owned by the main window stays above it and leaves the
  // task bar alone.
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QString::fromUtf8(kCaption));
  setMinimumSize(200, 200);
  resize(379, 296);
  move(571, 196);

  m_memo = new QPlainTextEdit(this);
  m_memo->setObjectName(QStringLiteral("DisplayMemo"));
  m_memo->setReadOnly(true);
  m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette palette = m_memo->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  m_memo->setPalette(palette);
  QFont font = m_memo->font();
  font.setPixelSize(12);
  m_memo->setFont(font);

  m_copy = new QPushButton(QStringLiteral("Copy"), this);
  m_copy->setObjectName(QStringLiteral("Button1"));
  m_copy->setMinimumSize(75, 25);
  connect(m_copy, &QPushButton::clicked, this, &RawHeaderWindow::copyText);

  // The button on a strip of its own at the top right, above the memo: laid
  // over the memo's corner it hid the end of the status line and of every
  // header line long enough to reach it.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);
  auto* strip = new QHBoxLayout;
  strip->setContentsMargins(0, 0, 2, 0);
  strip->addStretch(1);
  strip->addWidget(m_copy);
  layout->addLayout(strip);
  layout->addWidget(m_memo, 1);
}

void RawHeaderWindow::ShowRowHeader(const std::string& header, const std::string& caption) {
  setWindowTitle(shownCell(caption));
  setText(header.empty() ? std::string("No header received") : header);
}

void RawHeaderWindow::setText(const std::string& text) {
  m_text = text;
  // A megabyte line would take the memo minutes to lay out at every pick: it
  // shows each long line cut; Copy still takes m_text.
  m_memo->setPlainText(shownLines(text));
}

void RawHeaderWindow::clear() {
  setWindowTitle(QString::fromUtf8(kCaption));
  setText({});
}

void RawHeaderWindow::toggle() { setVisible(!isVisible()); }

void RawHeaderWindow::copyText() {
  // The header as received, CR LF breaks included, not the memo's paragraphs.
  if (!m_text.empty()) QGuiApplication::clipboard()->setText(Local(m_text));
}

void RawHeaderWindow::restorePlace(const RawHeaderPlace& place) {
  // The platform window first, so that its frame counts in keeping the
  // window on a screen.
  create();
  const WindowPlace onScreen = placeOnScreensPresent(*this, {place.left, place.top, place.width, place.height});
  move(onScreen.left, onScreen.top);
  resize(onScreen.width, onScreen.height);
  if (place.visible) show();
}

RawHeaderPlace RawHeaderWindow::place() const {
  const WindowPlace onScreen = placeOnScreensPresent(*this, {x(), y(), width(), height()});
  return {onScreen.left, onScreen.top, onScreen.width, onScreen.height, isVisible()};
}
