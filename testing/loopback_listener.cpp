/*
 * Ties a listening socket, a wake pipe and a serving thread to one object's lifetime: the
 * constructor starts the thread last, and the destructor ends it before closing any descriptor it
 * polls.
 */
#include "testing/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackListener::LoopbackListener(bool nonBlocking, std::function<void()> serve) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose, and getsockname reads the choice back. The pipe comes last, so
  // a failure leaves only the socket to close.
  if (listener == -1 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(m_wake, O_CLOEXEC) != 0) {
    if (listener != -1) ::close(listener);
    return;
  }
  m_socket = listener;
  m_port = ntohs(address.sin_port);
  m_thread = std::thread(std::move(serve));
}

LoopbackListener::~LoopbackListener() {
  // Not joinable when the constructor gave up early.
  if (m_thread.joinable()) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
    m_thread.join();
  }
  if (m_socket != -1) ::close(m_socket);
  for (int fd : m_wake)
    if (fd != -1) ::close(fd);
}
