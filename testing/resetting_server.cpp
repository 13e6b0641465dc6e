/*
 * Sends each accepted connection the prepared bytes, if there are any, then resets it; serve()
 * repeats this until the wake descriptor of m_listen reports an event.
 */
#include "testing/resetting_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ResettingServer::ResettingServer(QByteArray answer) : m_answer(std::move(answer)), m_listen(false, [this] { serve(); }) {}

std::string ResettingServer::url(const std::string& scheme, const std::string& target) const {
  return scheme + "://127.0.0.1:" + std::to_string(m_listen.port()) + target;
}

void ResettingServer::serve() {
  for (;;) {
    pollfd waiting[] = {{m_listen.wake(), POLLIN, 0}, {m_listen.socket(), POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0) continue;
    if (waiting[0].revents) return;
    const int fd = ::accept4(m_listen.socket(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd == -1) continue;
    ++m_accepted;
    if (!m_answer.isEmpty()) {
      [[maybe_unused]] const ssize_t sent = ::send(fd, m_answer.constData(), static_cast<size_t>(m_answer.size()), MSG_NOSIGNAL);
    }
    // Lingering on with a time of 0 makes close() discard unsent data and send RST instead of FIN,
    // so a client may miss the answer.
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
}
