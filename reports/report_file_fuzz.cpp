// Fuzz target: any bytes as a report file. What the reader accepts, written
// again and read back, must give the same file.
#include <QDir>
#include <unistd.h>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/errors.h"
#include "base/result_rows.h"
#include "base/safe_write.h"
#include "reports/report_file.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

namespace {

QString scratchFile(const char* name) {
  static const QString folder = [] {
    const QString path = QDir::temp().filePath(QStringLiteral("trelvo-fuzz-report-%1").arg(getpid()));
    QDir().mkpath(path);
    return path;
  }();
  return QDir(folder).filePath(QString::fromLatin1(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString input = scratchFile("input.trelvo");
  writeFileSafely(input, std::string_view(reinterpret_cast<const char*>(data), size));
  ResultRows rows;
  int origins = 0;
  try {
    ReadReport(rows, input, [&](int) { ++origins; });
  } catch (const Error&) {
    // A line that does not convert: the rows before it stay, and they too
    // must survive a round trip.
  }
  if (origins > rows.RowCount()) std::abort();
  const QString first = scratchFile("first.trelvo");
  const QString second = scratchFile("second.trelvo");
  WriteReport(rows, first);
  ResultRows again;
  ReadReport(again, first, {});
  WriteReport(again, second);
  if (again.RowCount() != rows.RowCount() || readWholeFile(first) != readWholeFile(second)) std::abort();
  return 0;
}
