// slow_server: the scan benchmark's slow answers. Every request gets
// "HTTP/1.1 200 OK" one second after it arrived, from the tests' own scripted
// server; the benchmark's nginx passes the slow URLs to it, plain or TLS.
//
//   slow_server PORT_FILE
// The chosen port is written to PORT_FILE; the server runs until killed.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "testing/fixture_server.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: slow_server PORT_FILE\n");
    return 2;
  }
  FixtureServer server;
  server.setMaxPendingConnections(1024);
  server.setDefaultResponse(ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1000));
  if (!server.start()) return 1;
  QFile portFile(argv[1]);
  if (!portFile.open(QIODevice::WriteOnly)) return 1;
  portFile.write(QByteArray::number(server.port()));
  portFile.close();
  return app.exec();
}
