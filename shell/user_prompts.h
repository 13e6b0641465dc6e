// UserPrompts: every file dialog and message box the main window opens goes
// through this seam, so tests hand in file names and read the messages instead
// of clicking real dialogs. DialogPrompts is the real one; tests use
// RecordingPrompts (recording_user_prompts.h). The file dialogs start in the
// folder of the last file picked, whichever dialog picked it.
#pragma once

#include <QString>
#include <optional>

class QWidget;

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  // An existing file to open; empty when the user cancels. filter is in Qt's
  // form, e.g. "Trelvo file (*.trelvo)".
  QString openFileName(QWidget* parent, const QString& filter);
  // A file to write; asks before overwriting, adds defaultSuffix to a name
  // without one; empty when the user cancels. suggestedName (a name without
  // folder) is offered in the dialog's name box.
  QString saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                       const QString& suggestedName = {});
  // The folder the next file dialog starts in: that of the last file picked,
  // or what setLastFolder gave (the one remembered from an earlier session);
  // empty before either.
  const QString& lastFolder() const { return m_lastFolder; }
  void setLastFolder(const QString& folder) { m_lastFolder = folder; }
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

 protected:
  // The dialogs themselves: startFolder is where they open (empty: the
  // current folder), startName the name offered when saving (a full path, or
  // empty).
  virtual QString pickOpenFile(QWidget* parent, const QString& filter, const QString& startFolder) = 0;
  virtual QString pickSaveFile(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                               const QString& startName) = 0;

 private:
  void remember(const QString& fileName);

  QString m_lastFolder;
};

// The real dialogs and message boxes.
class DialogPrompts : public UserPrompts {
 public:
  void showMessage(QWidget* parent, const QString& text) override;
  void showMessageAndWait(QWidget* parent, const QString& text) override;
  bool ask(QWidget* parent, const QString& text) override;
  std::optional<QString> askPassword(QWidget* parent, const QString& text) override;
  std::optional<QString> askLine(QWidget* parent, const QString& text, const QString& initial) override;

 protected:
  QString pickOpenFile(QWidget* parent, const QString& filter, const QString& startFolder) override;
  QString pickSaveFile(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                       const QString& startName) override;
};
