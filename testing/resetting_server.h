// ResettingServer: a TCP server on 127.0.0.1 that ends every connection it
// accepts at once with a reset (SO_LINGER 0), after sending the given bytes
// if any, without reading a byte. It runs on a thread of its own, so a client
// meets the reset before, while or after it writes its request, as the two
// threads happen to run: the same event in every timing.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <string>

#include "testing/loopback_listener.h"

class ResettingServer {
 public:
  explicit ResettingServer(QByteArray answer = {});
  ResettingServer(const ResettingServer&) = delete;
  ResettingServer& operator=(const ResettingServer&) = delete;

  bool started() const { return m_listen.started(); }
  quint16 port() const { return m_listen.port(); }
  // "<scheme>://127.0.0.1:<port>" followed by target.
  std::string url(const std::string& scheme, const std::string& target = "/") const;
  int accepted() const { return m_accepted; }

 private:
  void serve();

  QByteArray m_answer;
  std::atomic<int> m_accepted{0};
  LoopbackListener m_listen;  // last: its thread stops before the members above go
};
