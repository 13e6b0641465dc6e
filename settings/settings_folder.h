// Where the four settings files and the hand-off file live: the program's own
// folder while it can be written (a build folder, a portable copy), otherwise
// the user's configuration folder, so that an installed program, whose folder
// is /usr/bin, still keeps its settings. The window and trelvo-cli decide it
// the same way, so both find the same files.
#pragma once

#include <QString>

struct SettingsFolder {
  QString path;     // the folder to read and write, ending in '/'
  QString problem;  // empty, or the message saying that settings cannot be kept there
};

// The user's configuration folder for Trelvo, ending in '/':
// $XDG_CONFIG_HOME/trelvo/, ~/.config/trelvo/ when that is not set.
QString userSettingsFolder();

// programFolder when it is a folder this user may write; otherwise
// userSettingsFolder(), created first (with its parents) when create is true.
// When create is true and that folder can be neither created nor written, the
// path is still that folder (reading it finds nothing, or what is there, so
// the program starts with the defaults) and problem names it. Readers that
// never write (trelvo-cli) pass create = false and get no problem.
SettingsFolder chooseSettingsFolder(const QString& programFolder, bool create = true);
