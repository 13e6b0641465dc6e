// Loads one URL list file through "Load URLs from file", as the window does,
// and prints how many URLs were queued: run under /usr/bin/time -v to see the
// peak memory a file costs (bench/intake_memory.sh).
//   intake_memory FILE
#include <QCoreApplication>
#include <clocale>
#include <cstdio>

#include "base/text_utils.h"
#include "base/url_queue.h"
#include "intake/url_intake.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: intake_memory FILE\n", stderr);
    return 2;
  }
  UrlQueue queue;
  loadUrlsFromFile(QString::fromLocal8Bit(argv[1]), queue);
  std::printf("%zu URLs queued\n", queue.size());
  return 0;
}
