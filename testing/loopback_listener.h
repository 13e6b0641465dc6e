// LoopbackListener: a listening TCP socket on 127.0.0.1 (a free port) served
// by a thread of its own, for test servers that must keep running while a
// test's event loop is busy. The serving function polls wake() beside
// socket() and returns once wake() becomes readable. Declare it as the last
// member of its server, so the thread has stopped before the members it
// uses are destroyed.
#pragma once

#include <QtGlobal>
#include <functional>
#include <thread>

class LoopbackListener {
 public:
  // Starts serve on its thread once the socket listens; nothing when it
  // cannot listen (started() false).
  LoopbackListener(bool nonBlocking, std::function<void()> serve);
  ~LoopbackListener();  // wakes the thread, waits for it, closes the socket
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool started() const { return m_socket != -1; }
  quint16 port() const { return m_port; }
  int socket() const { return m_socket; }
  // Readable once the listener is being destroyed.
  int wake() const { return m_wake[0]; }

 private:
  int m_socket = -1;
  int m_wake[2] = {-1, -1};
  quint16 m_port = 0;
  std::thread m_thread;
};
