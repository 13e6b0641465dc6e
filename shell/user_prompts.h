// UserPrompts: every file dialog and message box the main window opens goes
// through this seam, so tests hand in file names and read the messages instead
// of clicking real dialogs. DialogPrompts is the real one; tests use
// RecordingPrompts (recording_user_prompts.h).
#pragma once

#include <QString>
#include <optional>

class QWidget;

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  // An existing file to open; empty when the user cancels. filter is in Qt's
  // form, e.g. "Trelvo file (*.trelvo)".
  virtual QString openFileName(QWidget* parent, const QString& filter) = 0;
  // A file to write; asks before overwriting, adds defaultSuffix to a name
  // without one; empty when the user cancels.
  virtual QString saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix) = 0;
  // A plain message box with OK. Returns at once: the box shows when control
  // is back in the event loop, so it is safe inside client events and timers.
  virtual void showMessage(QWidget* parent, const QString& text) = 0;
  // A message box that is answered before the call returns: only for the
  // last words at close, when the process ends right after it.
  virtual void showMessageAndWait(QWidget* parent, const QString& text) = 0;
  // A Yes/No question; true for Yes. Waits for the answer, so only user
  // commands call it (the close question), never client events or timers.
  virtual bool ask(QWidget* parent, const QString& text) = 0;
  // A password, typed hidden; nothing when the user cancels. Waits for the
  // answer: only before a scan starts, never in client events or timers.
  virtual std::optional<QString> askPassword(QWidget* parent, const QString& text) = 0;
  // A line of text (the URL of a sitemap), shown with text as its label and
  // initial filled in; nothing when the user cancels. Waits for the answer:
  // only from user commands.
  virtual std::optional<QString> askLine(QWidget* parent, const QString& text, const QString& initial) = 0;
};

// The real dialogs and message boxes.
class DialogPrompts : public UserPrompts {
 public:
  QString openFileName(QWidget* parent, const QString& filter) override;
  QString saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix) override;
  void showMessage(QWidget* parent, const QString& text) override;
  void showMessageAndWait(QWidget* parent, const QString& text) override;
  bool ask(QWidget* parent, const QString& text) override;
  std::optional<QString> askPassword(QWidget* parent, const QString& text) override;
  std::optional<QString> askLine(QWidget* parent, const QString& text, const QString& initial) override;
};
