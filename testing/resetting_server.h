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
#include <thread>

class ResettingServer {
 public:
  explicit ResettingServer(QByteArray answer = {});
  ~ResettingServer();
  ResettingServer(const ResettingServer&) = delete;
  ResettingServer& operator=(const ResettingServer&) = delete;

  bool started() const { return m_listener != -1; }
  quint16 port() const { return m_port; }
  // "<scheme>://127.0.0.1:<port>" followed by target.
  std::string url(const std::string& scheme, const std::string& target = "/") const;
  int accepted() const { return m_accepted; }

 private:
  void serve();

  QByteArray m_answer;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};  // the destructor's word to the thread
  quint16 m_port = 0;
  std::atomic<int> m_accepted{0};
  std::thread m_thread;
};
