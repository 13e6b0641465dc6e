#include "views/raw_header_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "results/shown_text.h"
#include "views/screens_present.h"

namespace {

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

}  // namespace

RawHeaderWindow::RawHeaderWindow(QWidget* mainWindow) : QWidget(mainWindow, Qt::Tool) {
  // A tool window owned by the main window stays above it and leaves the
  // task bar alone.
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("Raw Header"));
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
  m_copy->resize(75, 25);
  m_copy->raise();
  connect(m_copy, &QPushButton::clicked, this, &RawHeaderWindow::copyText);
}

void RawHeaderWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_memo->setGeometry(rect());
  // Over the memo's top right corner, clear of its vertical scroll bar.
  m_copy->move(width() - m_copy->width() - m_memo->verticalScrollBar()->sizeHint().width() - 2, 2);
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
