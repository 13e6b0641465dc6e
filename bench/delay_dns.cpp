// delay_dns: the names benchmark's DNS server. Answers n0.bench.test to
// n<COUNT-1>.bench.test with 127.0.0.1 after DELAY_MS, from the tests' own
// scripted server on 127.0.0.1, and prints how many questions each name got
// when it is stopped with SIGTERM.
//
//   delay_dns ADDRESS_FILE [COUNT 50] [DELAY_MS 20]
// The "127.0.0.1:<port>" to ask is written to ADDRESS_FILE.
#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <string>

#include "testing/fixture_dns.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: delay_dns ADDRESS_FILE [COUNT] [DELAY_MS]\n");
    return 2;
  }
  const int count = argc > 2 ? std::stoi(argv[2]) : 50;
  const int delay = argc > 3 ? std::stoi(argv[3]) : 20;
  FixtureDns dns;
  if (!dns.start()) return 1;
  for (int i = 0; i < count; ++i)
    dns.add("n" + std::to_string(i) + ".bench.test", {{QHostAddress("127.0.0.1")}, delay});
  QFile file(argv[1]);
  if (!file.open(QIODevice::WriteOnly)) return 1;
  file.write(QByteArray::fromStdString(dns.serverAddress()));
  file.close();
  std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
  app.exec();
  int questions = 0;
  for (int i = 0; i < count; ++i) questions += dns.queryCount("n" + std::to_string(i) + ".bench.test");
  std::printf("%d questions for %d names\n", questions, count);
  return 0;
}
