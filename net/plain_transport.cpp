/*
 * Runs a TCP connection over a non-blocking socket and turns errno values into the Io results its
 * caller acts on. connect() starts the attempt, establish() reads its outcome once the socket is
 * writable, and write() and read() then move bytes, asking to be called again when the socket is
 * not ready. The descriptor in m_fd is shared by them all and is closed by the destructor.
 */
#include "net/plain_transport.h"

#include <QHostAddress>
#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

PlainTransport::~PlainTransport() {
  if (m_fd == -1) return;
  // Linger on with a time of zero makes close() drop unsent data and send a reset instead of the
  // usual orderly close.
  const linger reset{1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(m_fd);
}

// Returns 0 when the connection is made or under way, else the errno of the step that failed.
int PlainTransport::connect(const QHostAddress& address, quint16 port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
    // A link-local IPv6 address needs its interface, given as a number ("%2") or a name ("%eth0").
    // An unknown name gives index 0, which means no interface.
    if (const QString scope = address.scopeId(); !scope.isEmpty()) {
      bool numeric = false;
      in6->sin6_scope_id = scope.toUInt(&numeric);
      if (!numeric) in6->sin6_scope_id = ::if_nametoindex(scope.toLatin1().constData());
    }
    length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    // toIPv4Address() gives a number in host order, hence htonl; the IPv6 bytes above are in
    // network order already.
    in4->sin_addr.s_addr = htonl(address.toIPv4Address());
    length = sizeof(sockaddr_in);
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd == -1) return errno;
  // Stored before connecting, so that the destructor also closes a socket whose connect failed.
  m_fd = fd;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == -1 && errno != EINPROGRESS) return errno;
  return 0;
}

// Reading SO_ERROR also clears it, so a second call no longer sees the same error.
int PlainTransport::connectOutcome() const {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == -1) error = errno;
  return error;
}

Transport::Io PlainTransport::establish() {
  const int error = connectOutcome();
  // A reset can only end a connection that was made: the server may have
  // answered before it, as it may after our request went out.
  if (error == ECONNRESET) return closed(error);
  if (error) return fail(error);
  return Io::Done;
}

Transport::Io PlainTransport::write(const char* data, size_t size, size_t& written) {
  written = 0;
  for (;;) {
    // MSG_NOSIGNAL makes a closed peer show up as EPIPE instead of a SIGPIPE that would end the
    // process. Fewer bytes than size may be taken; written tells how many.
    const ssize_t sent = ::send(m_fd, data, size, MSG_NOSIGNAL);
    if (sent >= 0) {
      written = static_cast<size_t>(sent);
      return Io::Done;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WantWrite;
    if (errno == ECONNRESET || errno == EPIPE) return closed(errno);
    if (errno != EINTR) return fail(errno);
  }
}

Transport::Io PlainTransport::read(char* data, size_t size, size_t& received) {
  received = 0;
  const ssize_t got = ::recv(m_fd, data, size, 0);
  if (got > 0) {
    received = static_cast<size_t>(got);
    return Io::Done;
  }
  // Zero bytes means the peer closed its side. A size of 0 would look the same, so callers must
  // offer room.
  if (got == 0) return closed(0);
  // Interrupted: the socket signals again.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::WantRead;
  return fail(errno);
}

bool PlainTransport::idleIntact() {
  // Nothing to read: neither a close nor bytes nobody asked for.
  char byte;
  // MSG_PEEK leaves a waiting byte in place for a later read.
  return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == -1 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

std::string systemErrorText(int error) {
  return std::string(std::strerror(error)) + " (Error #" + std::to_string(error) + ")";
}
