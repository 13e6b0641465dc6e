// RawHeaderWindow: the "Raw Header" tool window that shows the complete
// received header of the row the user last picked, with a "Copy" button. It
// is created once, hidden and shown again, never destroyed while the program
// runs; it stays above the main window.
#pragma once

#include <QWidget>
#include <string>

#include "settings/settings.h"

class QPlainTextEdit;
class QPushButton;

class RawHeaderWindow : public QWidget {
  Q_OBJECT

 public:
  explicit RawHeaderWindow(QWidget* mainWindow);

  // The window's caption becomes caption and the memo shows header, or "No
  // header received" for an empty one. Does not show or hide the window.
  void ShowRowHeader(const std::string& header, const std::string& caption);
  // The memo shows text; the caption stays. A line longer than
  // kShownLineLength characters is shown cut and marked (shownLines).
  void setText(const std::string& text);
  // The text as set, every byte, with its own line breaks: what Copy copies.
  const std::string& text() const { return m_text; }
  // Empties the memo and gives the window its own caption back: the rows
  // are replaced (a scan starts, a report is opened), so the URL the caption
  // named is gone.
  void clear();
  // "Show Received Header": hides the window when visible, shows it otherwise.
  void toggle();

  // Place, size and visibility as settings2.dat holds them, the place kept
  // on the screens present both ways: whatever numbers the file holds, the
  // window comes up on a screen, and what is saved puts it on one again.
  void restorePlace(const RawHeaderPlace& place);
  RawHeaderPlace place() const;

 private:
  void copyText();

  QPlainTextEdit* m_memo;
  QPushButton* m_copy;
  std::string m_text;
};
