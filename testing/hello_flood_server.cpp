#include "testing/hello_flood_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// One TLS record (handshake, version 1.2) of 16384 zero bytes: 4096 empty
// HelloRequest messages (type 0, length 0).
constexpr size_t kRecordSize = 5 + 16384;

// Sixteen such records: the stream repeats them, so a write that stopped
// part way continues from the same offset within a record.
std::vector<char> floodBytes() {
  const char header[] = {0x16, 0x03, 0x03, 0x40, 0x00};
  std::vector<char> record(header, header + sizeof header);
  record.resize(kRecordSize, 0);
  std::vector<char> bytes;
  for (int k = 0; k < 16; ++k) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

struct Peer {
  int fd = -1;
  bool spoke = false;   // its first bytes (the ClientHello) have come
  bool capped = false;  // sent the cap: silent from now on
  qint64 sent = 0;
};

}  // namespace

HelloFloodServer::HelloFloodServer(qint64 capBytes) : m_capBytes(capBytes), m_listen(true, [this] { serve(); }) {}

std::string HelloFloodServer::url(const std::string& target, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(m_listen.port()) + target;
}

void HelloFloodServer::serve() {
  const std::vector<char> flood = floodBytes();
  std::vector<Peer> peers;
  char scratch[64 * 1024];
  for (;;) {
    std::vector<pollfd> waiting = {{m_listen.wake(), POLLIN, 0}, {m_listen.socket(), POLLIN, 0}};
    for (const Peer& peer : peers)
      waiting.push_back({peer.fd, static_cast<short>(peer.spoke && !peer.capped ? POLLOUT : POLLIN), 0});
    if (::poll(waiting.data(), waiting.size(), -1) < 0) continue;
    if (waiting[0].revents) break;
    for (size_t k = 0; k < peers.size(); ++k) {
      Peer& peer = peers[k];
      const short events = waiting[k + 2].revents;
      if (!events) continue;
      bool gone = false;
      if (events & (POLLIN | POLLHUP | POLLERR)) {
        // The hello, or anything later (ignored); nothing at all: the client went.
        const ssize_t received = ::recv(peer.fd, scratch, sizeof scratch, 0);
        if (received > 0 && !peer.spoke) {
          peer.spoke = true;
          ++m_flooding;
        }
        gone = received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR);
      }
      if (!gone && (events & POLLOUT) && peer.spoke && !peer.capped) {
        const size_t offset = static_cast<size_t>(peer.sent) % kRecordSize;
        qint64 size = static_cast<qint64>(flood.size() - offset);
        if (m_capBytes > 0) size = std::min(size, m_capBytes - peer.sent);
        const ssize_t written = ::send(peer.fd, flood.data() + offset, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (written > 0) {
          peer.sent += written;
          m_bytesSent += written;
          if (m_capBytes > 0 && peer.sent >= m_capBytes) {
            peer.capped = true;
            --m_flooding;
          }
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
          gone = true;
        }
      }
      if (gone) {
        if (peer.spoke && !peer.capped) --m_flooding;
        ::close(peer.fd);
        peer.fd = -1;
      }
    }
    peers.erase(std::remove_if(peers.begin(), peers.end(), [](const Peer& peer) { return peer.fd == -1; }),
                peers.end());
    if (waiting[1].revents & POLLIN) {
      const int fd = ::accept4(m_listen.socket(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd != -1) {
        // Plenty queued for the client at all times, as a fast sender keeps.
        const int queue = 4 * 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue);
        ++m_accepted;
        peers.push_back({fd});
      }
    }
  }
  for (const Peer& peer : peers) ::close(peer.fd);
}
