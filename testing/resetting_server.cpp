#include "testing/resetting_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ResettingServer::ResettingServer(QByteArray answer) : m_answer(std::move(answer)) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener == -1 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(m_wake, O_CLOEXEC) != 0) {
    if (listener != -1) ::close(listener);
    return;
  }
  m_listener = listener;
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

ResettingServer::~ResettingServer() {
  if (m_thread.joinable()) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &stop, 1);
    m_thread.join();
  }
  if (m_listener != -1) ::close(m_listener);
  for (int fd : m_wake)
    if (fd != -1) ::close(fd);
}

std::string ResettingServer::url(const std::string& scheme, const std::string& target) const {
  return scheme + "://127.0.0.1:" + std::to_string(m_port) + target;
}

void ResettingServer::serve() {
  for (;;) {
    pollfd waiting[] = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0) continue;
    if (waiting[0].revents) return;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd == -1) continue;
    ++m_accepted;
    if (!m_answer.isEmpty()) {
      [[maybe_unused]] const ssize_t sent = ::send(fd, m_answer.constData(), static_cast<size_t>(m_answer.size()), MSG_NOSIGNAL);
    }
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
}
