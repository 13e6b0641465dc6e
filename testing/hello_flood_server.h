// HelloFloodServer: a hostile TLS server on 127.0.0.1, for tests and for a scan
// tried against it by hand (bench/misbehaving_servers runs one).
// It takes whatever a client sends first (its ClientHello) and answers with
// handshake records full of empty HelloRequest messages, which a TLS client
// skips while it waits for the ServerHello, as fast as the client reads them.
// A client that hands every arriving byte to OpenSSL at once never gets back
// to its event loop. The server runs on a thread of its own, so a client
// holding the test's event loop cannot slow it down.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <string>

#include "testing/loopback_listener.h"

class HelloFloodServer {
 public:
  // capBytes: a connection that has been sent this much gets no more (it stays
  // open, silent), so that a client which never lets go sees an end; 0 streams
  // until the client goes.
  explicit HelloFloodServer(qint64 capBytes = 0);
  HelloFloodServer(const HelloFloodServer&) = delete;
  HelloFloodServer& operator=(const HelloFloodServer&) = delete;

  bool started() const { return m_listen.started(); }
  quint16 port() const { return m_listen.port(); }
  // "https://<host>:<port>" followed by target.
  std::string url(const std::string& target = "/", const std::string& host = "127.0.0.1") const;
  int accepted() const { return m_accepted; }
  // Connections being flooded now: their client has spoken, and has neither
  // gone nor reached the cap.
  int flooding() const { return m_flooding; }
  qint64 bytesSent() const { return m_bytesSent; }

 private:
  void serve();

  qint64 m_capBytes;
  std::atomic<int> m_accepted{0};
  std::atomic<int> m_flooding{0};
  std::atomic<qint64> m_bytesSent{0};
  LoopbackListener m_listen;  // last: its thread stops before the members above go
};
