// Where the settings files and the hand-off file live: the program's own
// folder while it can be written (a build folder, a portable copy), otherwise
// the user's configuration folder. An installed program (its folder under
// /usr) always takes the user's folder, also when root may write /usr/bin. The
// window and trelvo-cli decide it the same way, so both find the same files.
#pragma once

#include <QString>
#include <QStringList>

struct SettingsFolder {
  QString path;     // the folder to read and write, ending in '/'
  QString problem;  // empty, or the message saying that settings cannot be kept there
};

// The user's configuration folder for Trelvo, ending in '/':
// $XDG_CONFIG_HOME/trelvo/, ~/.config/trelvo/ when that is not set.
QString userSettingsFolder();

// The folders that hold installed programs: /usr and everything below it
// (/usr/bin, /usr/local/bin), and /bin and /sbin where they are not links into
// /usr. A copy elsewhere (a build folder, a home folder, /opt) is not one.
QStringList systemFolders();

// Whether folder, its links followed, is one of systemFolders or below one.
bool isSystemFolder(const QString& folder, const QStringList& systemFolders = ::systemFolders());

// programFolder when it is a folder this user may write outside the system
// folders; otherwise userSettingsFolder(), created first (with its parents) when create is true.
// When create is true and that folder can be neither created nor written, the
// path is still that folder (reading it finds nothing, or what is there, so
// the program starts with the defaults) and problem names it. Readers that
// never write (trelvo-cli) pass create = false and get no problem.
SettingsFolder chooseSettingsFolder(const QString& programFolder, bool create = true,
                                   const QStringList& systemFolders = ::systemFolders());
