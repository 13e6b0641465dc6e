// Fuzz target: any bytes as one of the settings files (the first byte picks
// which), read into the settings the program starts with.
#include <QDir>
#include <unistd.h>
#include <QString>
#include <cstdint>
#include <string_view>

#include "base/errors.h"
#include "base/safe_write.h"
#include "settings/settings.h"
#include "settings/settings_files.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const QString folder = [] {
    const QString path = QDir::temp().filePath(QStringLiteral("trelvo-fuzz-settings-%1").arg(getpid()));
    QDir().mkpath(path);
    return path;
  }();
  static const char* const kFiles[] = {kSettingsFileName, kFilterFileName, kHeaderFileName, kRawHeaderFileName};
  QDir dir(folder);
  for (const char* name : kFiles) dir.remove(QString::fromLatin1(name));
  const char* chosen = kFiles[data[0] % 4];
  writeFileSafely(dir.filePath(QString::fromLatin1(chosen)),
                  std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  Settings settings;
  applyDefaultSettings(settings);
  try {
    LoadSettings(settings, folder);
    loadRawHeaderPlace(settings, folder);
  } catch (const Error&) {
  }
  return 0;
}
