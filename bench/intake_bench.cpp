// Loads a million URLs through each file route (txt, csv, html, xml) into the
// sorted queue, as "Load URLs from file" does (the caption's counts and the
// share read taken, as the window takes them), and prints wall and CPU time
// and how many shares were told.
//   intake_bench [URL_COUNT]
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/text_utils.h"
#include "base/url_queue.h"
#include "intake/url_intake.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  QTemporaryDir dir;

  std::string txt, csv, html, xml = "<?xml version=\"1.0\"?>\n<urlset>\n";
  for (int k = 0; k < count; ++k) {
    const std::string url = "https://www.example" + std::to_string(k % 997) + ".com/path/" + std::to_string(k) +
                            "?q=" + std::to_string(k * 7);
    txt += "  " + url + " \r\n";
    csv += std::to_string(k) + "," + url + "\r\n";
    html += "<li><a href=\"" + url + "\">x</a></li>\n";
    xml += "  <url><loc>" + url + "</loc></url>\n";
  }
  xml += "</urlset>\n";

  const std::pair<const char*, const std::string*> files[] = {
      {"urls.txt", &txt}, {"urls.csv", &csv}, {"urls.html", &html}, {"urls.xml", &xml}};
  for (const auto& [name, bytes] : files) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(bytes->data(), static_cast<qint64>(bytes->size()));
    file.close();

    UrlQueue queue;
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    int shares = 0;
    loadUrlsFromFile(path, queue, [](const std::string&) {}, [&](double) { ++shares; });
    int total = 0;
    finishIntake(queue, total);
    const size_t frontLength = queue.entries().front().url.size();  // the order is looked at once
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    std::printf("%-10s %4zu MB  %d URLs queued  wall %.2f s  cpu %.2f s  %d shares  (front %zu bytes)\n", name,
                bytes->size() >> 20, total, wallSeconds, cpuSeconds, shares, frontLength);
  }
  return 0;
}
