/*
 * Shows the file dialogs and message boxes and keeps the folder of the last file picked.
 * openFileName and saveFileName work out where a dialog starts, leave showing it to a virtual pick
 * function, and pass the answer to remember, so opening and saving share one folder. DialogPrompts
 * fills in the virtual functions with Qt's own dialogs.
 */
#include "shell/user_prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

QString Title() { return QCoreApplication::applicationName(); }

}  // namespace

QString UserPrompts::openFileName(QWidget* parent, const QString& filter) {
  const QString fileName = pickOpenFile(parent, filter, m_lastFolder);
  remember(fileName);
  return fileName;
}

QString UserPrompts::saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                  const QString& suggestedName) {
  // With last folder /data and suggestion out.trelvo the dialog starts at /data/out.trelvo. With
  // just one of the two it gets that one, and with neither it gets an empty name.
  QString startName;
  if (!suggestedName.isEmpty())
    startName = m_lastFolder.isEmpty() ? suggestedName : QDir(m_lastFolder).filePath(suggestedName);
  else if (!m_lastFolder.isEmpty())
    startName = m_lastFolder;
  const QString fileName = pickSaveFile(parent, filter, defaultSuffix, startName);
  remember(fileName);
  return fileName;
}

void UserPrompts::remember(const QString& fileName) {
  // A cancelled dialog gives an empty name and leaves the folder as it was.
  if (!fileName.isEmpty()) m_lastFolder = QFileInfo(fileName).absolutePath();
}

QString DialogPrompts::pickOpenFile(QWidget* parent, const QString& filter, const QString& startFolder) {
  return QFileDialog::getOpenFileName(parent, QString(), startFolder, filter);
}

QString DialogPrompts::pickSaveFile(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                   const QString& startName) {
  // A name alone opens in the current folder with the name offered; a
  // folder alone opens there with an empty name box.
  QFileDialog dialog(parent, QString(), startName, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(defaultSuffix);
  // Keeps the dialog's own question before an existing file is chosen, so callers need not ask
  // again.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

void DialogPrompts::showMessage(QWidget* parent, const QString& text) {
  // open(), not exec(): the caller may be a client event or a timer, and a
  // nested event loop there would let further events run inside it.
  auto* box = new QMessageBox(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, parent);
  // Nobody keeps a pointer to the box once open() has returned, so it must delete itself.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void DialogPrompts::showMessageAndWait(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, Title(), text);
}

bool DialogPrompts::ask(QWidget* parent, const QString& text) {
  // No is the default button, so pressing Enter without reading does not agree to anything.
  return QMessageBox::question(parent, Title(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

std::optional<QString> DialogPrompts::askPassword(QWidget* parent, const QString& text) {
  bool ok = false;
  const QString password = QInputDialog::getText(parent, Title(), text, QLineEdit::Password, QString(), &ok);
  // ok tells a cancelled dialog from an empty password that was confirmed.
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
