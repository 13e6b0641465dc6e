// The settings files in the program's folder: settings.dat (the Options
// and the filter-by choice), filter.dat (the remembered filter texts),
// addtoheader.txt (the custom header memo), settings2.dat (the Raw Header
// window's place) and our own connections.dat ("key=value" lines: the
// Connections dialog). A missing file is no error; a bad line stops the
// reading there, with the lines before it applied, and throws Error.
#pragma once

#include <QString>
#include <functional>

#include "settings/settings.h"

inline constexpr const char* kSettingsFileName = "settings.dat";
inline constexpr const char* kFilterFileName = "filter.dat";
inline constexpr const char* kHeaderFileName = "addtoheader.txt";
inline constexpr const char* kRawHeaderFileName = "settings2.dat";
inline constexpr const char* kConnectionsFileName = "connections.dat";

// Reads filter.dat, addtoheader.txt, settings.dat and connections.dat from
// folder (each only when it exists and is not a folder), applies them in that
// order, and rebuilds the derived values, SettingsSummary and FilterColumn.
// Without settings.dat the built-in defaults apply and the header memo is
// emptied. Throws Error at the first line that does not convert; what was
// read before it stays applied, the rest keeps its values, and the summary is
// not rebuilt (a bad line of connections.dat: see loadConnectionSettings).
// onFilterChoice(choice) is called when line 6 has selected the filter-by
// choice, and with 0 when the defaults apply, so the filter bar can apply it
// as though the user had picked it (column, label caption, filter text).
void LoadSettings(Settings& settings, const QString& folder,
                  const std::function<void(int choice)>& onFilterChoice = {});

// Writes addtoheader.txt, settings.dat, filter.dat, settings2.dat and
// connections.dat into folder, in that order, each replacing the old file only when complete. An
// empty custom agent text is first replaced by the default, with the custom
// agent switched off. Throws Error naming the file and the reason at the first
// file that cannot be written; the files after it are not written.
void SaveSettings(Settings& settings, const QString& folder);

// Reads settings2.dat from folder into settings.rawHeader, when it exists and
// is not a folder. Throws Error at the first line that does not convert; the
// lines before it stay applied.
void loadRawHeaderPlace(Settings& settings, const QString& folder);

// Reads connections.dat from folder: its settings take their defaults, then
// each "key=value" line (blank lines skipped) sets its setting, a number
// outside a setting's range brought to the nearest bound, a text (proxyUrl,
// noProxy) taken as it stands, without blanks at its ends and without a
// password. Without the file the defaults apply. SettingsSummary is rebuilt,
// also when a line that names no setting or holds no number throws Error
// (the lines before it applied).
void loadConnectionSettings(Settings& settings, const QString& folder);
// Writes connections.dat into folder, replacing the old file only when
// complete; throws Error naming the file and the reason. The first four
// settings always, the proxy and cookie settings only when they are not
// their defaults; never a password.
void saveConnectionSettings(const Settings& settings, const QString& folder);
