#include "settings/settings_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString withSeparator(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

bool isWritableFolder(const QString& folder) {
  const QFileInfo info(folder);
  return info.isDir() && info.isWritable();
}

}  // namespace

QString userSettingsFolder() {
  // Not AppConfigLocation itself: that takes the application's name, which is
  // "Trelvo" in the window and "trelvo-cli" in the terminal program, and both
  // must find the same folder. This is AppConfigLocation for "trelvo".
  return withSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
         QStringLiteral("trelvo/");
}

SettingsFolder chooseSettingsFolder(const QString& programFolder, bool create) {
  if (isWritableFolder(programFolder)) return {withSeparator(programFolder), {}};
  SettingsFolder chosen{userSettingsFolder(), {}};
  if (!create) return chosen;
  QDir().mkpath(chosen.path);
  if (!isWritableFolder(chosen.path))
    chosen.problem = QStringLiteral("Trelvo cannot keep its settings: the folder %1 cannot be created or written. "
                                    "It starts with the default settings, and changes to them are lost when it "
                                    "closes.")
                         .arg(QDir::toNativeSeparators(chosen.path));
  return chosen;
}
