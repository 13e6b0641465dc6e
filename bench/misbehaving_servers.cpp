// Runs the misbehaving servers of the tests on 127.0.0.1 until SIGTERM or
// SIGINT, for a soak through trelvo-cli (bench/soak.sh). Writes the CA that
// signed the wrong-host certificate to CA_FILE, then prints one line: the
// plain server's URL and the wrong-host server's URL; then a second line: the
// URL of a TLS server that floods every handshake with HelloRequests for as
// long as the client stays (for trying a scan against it by hand).
//   misbehaving_servers CA_FILE
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/hello_flood_server.h"
#include "testing/misbehaving_server.h"

namespace {

int g_signalPipe[2];

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: misbehaving_servers CA_FILE\n", stderr);
    return 2;
  }
  MisbehavingServer servers;
  HelloFloodServer flood;
  if (!servers.start() || !flood.started()) {
    std::fputs("misbehaving_servers: cannot listen on 127.0.0.1\n", stderr);
    return 1;
  }
  QFile ca(QString::fromLocal8Bit(argv[1]));
  if (!ca.open(QIODevice::WriteOnly) || ca.write(servers.caCertificate().toPem()) < 0) return 1;
  ca.close();

  // Stop on a signal through the event loop, so the servers close cleanly.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return 1;
  QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  std::printf("%s %s\n%s\n", servers.url("").c_str(), servers.wrongHostUrl("").c_str(), flood.url("").c_str());
  std::fflush(stdout);
  return QCoreApplication::exec();
}
