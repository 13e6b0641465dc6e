#include "shell/user_prompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

QString Title() { return QCoreApplication::applicationName(); }

}  // namespace

QString DialogPrompts::openFileName(QWidget* parent, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString DialogPrompts::saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix) {
  QFileDialog dialog(parent, QString(), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

void DialogPrompts::showMessage(QWidget* parent, const QString& text) {
  // open(), not exec(): the caller may be a client event or a timer, and a
  // nested event loop there would let further events run inside it.
  auto* box = new QMessageBox(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void DialogPrompts::showMessageAndWait(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, Title(), text);
}

bool DialogPrompts::ask(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, Title(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

std::optional<QString> DialogPrompts::askPassword(QWidget* parent, const QString& text) {
  bool ok = false;
  const QString password = QInputDialog::getText(parent, Title(), text, QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return password;
}

std::optional<QString> DialogPrompts::askLine(QWidget* parent, const QString& text, const QString& initial) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(Title());
  dialog.setLabelText(text);
  dialog.setTextValue(initial);
  dialog.setObjectName(QStringLiteral("LineDialog"));
  // Room for a whole sitemap URL.
  dialog.resize(560, dialog.sizeHint().height());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}
