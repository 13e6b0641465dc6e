// AboutDialog: names the program and its version, links to our site and
// says where the settings are kept.
// Created once at start-up and reused; OK or any character key closes it
// (Enter, Escape and space too), keys without a character (Shift, arrows,
// function keys) do not.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  // Shows folder as the place of the settings files (elided to the dialog's
  // width, whole in its tool tip).
  void setSettingsFolder(const QString& folder);

  // The link to the product page and the OK button, for tests.
  QLabel* linkLabel() const { return m_link; }
  QLabel* settingsLabel() const { return m_settings; }
  QPushButton* okButton() const { return m_ok; }

 protected:
  // Sees the key presses of every control before the control does, and the
  // link label's mouse events.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Closes the dialog when the key gives a character; true when it did.
  bool closeOnCharacter(const QKeyEvent& event);
  void setLinkColor(Qt::GlobalColor color);

  QLabel* m_link = nullptr;
  QLabel* m_settings = nullptr;
  QPushButton* m_ok = nullptr;
};
