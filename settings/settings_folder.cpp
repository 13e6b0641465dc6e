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

// The folder's path with its links followed, or, when it does not exist, its
// absolute path cleaned of "." and "..".
QString resolved(const QString& folder) {
  const QFileInfo info(folder);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

QStringList systemFolders() { return {QStringLiteral("/usr"), QStringLiteral("/bin"), QStringLiteral("/sbin")}; }

bool isSystemFolder(const QString& folder, const QStringList& systemFolders) {
  const QString path = resolved(folder);
  for (const QString& system : systemFolders) {
    const QString root = resolved(system);
    if (path == root || path.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'))) return true;
  }
  return false;
}

QString userSettingsFolder() {
  // Not AppConfigLocation itself: that takes the application's name, which is
  // "Trelvo" in the window and "trelvo-cli" in the terminal program, and both
  // must find the same folder. This is AppConfigLocation for "trelvo".
  return withSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
         QStringLiteral("trelvo/");
}

SettingsFolder chooseSettingsFolder(const QString& programFolder, bool create, const QStringList& systemFolders) {
  // Root may write /usr/bin, but settings there would outlive the package and
  // be read by every root job that runs the program.
  if (!isSystemFolder(programFolder, systemFolders) && isWritableFolder(programFolder))
    return {withSeparator(programFolder), {}};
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
