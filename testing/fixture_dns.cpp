/*
 * Answers DNS queries over UDP from a table of names. Datagrams that arrive go to answer, which
 * reads the question, counts it, builds the reply in wire format and sends it after the name's
 * delay. Names are lower-cased when added, counted and looked up, so the tables match in any
 * letter case. start must have succeeded before serverAddress has a real port to give.
 */
#include "testing/fixture_dns.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include "base/text_utils.h"

namespace {

void putShort(QByteArray& bytes, int value) {
  bytes.append(static_cast<char>((value >> 8) & 0xff));
  bytes.append(static_cast<char>(value & 0xff));
}

// Reads high byte first. The casts stop bytes from 0x80 up turning negative, and the caller must
// make sure that at + 1 is inside the data.
int shortAt(const QByteArray& bytes, qsizetype at) {
  return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
}

constexpr int kTypeA = 1;
constexpr int kTypeAAAA = 28;

}  // namespace

FixtureDns::FixtureDns(QObject* parent) : QObject(parent), m_socket(new QUdpSocket(this)) {
  connect(m_socket, &QUdpSocket::readyRead, this, [this] {
    while (m_socket->hasPendingDatagrams()) {
      QNetworkDatagram datagram = m_socket->receiveDatagram();
      answer(datagram.data(), datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()));
    }
  });
}

FixtureDns::~FixtureDns() = default;

bool FixtureDns::start() { return m_socket->bind(QHostAddress(QHostAddress::LocalHost), 0); }

std::string FixtureDns::serverAddress() const {
  return "127.0.0.1:" + std::to_string(m_socket->localPort());
}

void FixtureDns::add(const std::string& name, DnsAnswer answer) {
  m_names[asciiLower(name)] = std::move(answer);
}

int FixtureDns::queryCount(const std::string& name) const {
  auto found = m_queries.find(asciiLower(name));
  return found == m_queries.end() ? 0 : found->second;
}

void FixtureDns::answer(const QByteArray& query, const QHostAddress& peer, quint16 peerPort) {
  // A DNS header is 12 bytes, with the number of questions at offset 4. Anything but a single
  // question is dropped without a reply.
  if (query.size() < 12 || shortAt(query, 4) != 1) return;
  // The question's name, label by label.
  std::string name;
  qsizetype at = 12;
  // The bytes 1 a 4 t e s t 0 give a.test. A length above 63 is no plain label, and one that runs
  // past the end is cut data.
  while (at < query.size() && query[at] != 0) {
    int length = static_cast<unsigned char>(query[at]);
    if (length > 63 || at + 1 + length > query.size()) return;
    if (!name.empty()) name += '.';
    name.append(query.constData() + at + 1, static_cast<size_t>(length));
    at += 1 + length;
  }
  // Room for the closing zero, the type and the class. This also catches a name that ran out of
  // data before its zero.
  if (at + 5 > query.size()) return;
  int type = shortAt(query, at + 1);
  qsizetype questionEnd = at + 5;
  name = asciiLower(name);
  // Counted before the silent check, so tests can see queries that get no answer.
  ++m_queries[name];

  auto entry = m_names.find(name);
  if (entry != m_names.end() && entry->second.silent) return;
  QByteArray reply;
  putShort(reply, shortAt(query, 0));  // the query's id
  // Response, authoritative, the query's own recursion-desired bit, and recursion available.
  int flags = 0x8000 | 0x0400 | (shortAt(query, 2) & 0x0100) | 0x0080;
  if (entry == m_names.end()) flags |= 3;  // no such name
  putShort(reply, flags);
  putShort(reply, 1);
  QByteArray answers;
  int answerCount = 0;
  if (entry != m_names.end()) {
    for (const QHostAddress& address : entry->second.addresses) {
      bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
      // A name with IPv4 addresses alone, asked for AAAA, gets a reply with no records, which is
      // not the same as no such name.
      if ((type == kTypeA) != v4 || (type != kTypeA && type != kTypeAAAA)) continue;
      putShort(answers, 0xc00c);  // the name, pointing at the question
      putShort(answers, type);
      putShort(answers, 1);       // class IN
      putShort(answers, 0);
      putShort(answers, 60);      // TTL
      if (v4) {
        quint32 ip = address.toIPv4Address();
        putShort(answers, 4);
        putShort(answers, static_cast<int>(ip >> 16));
        putShort(answers, static_cast<int>(ip & 0xffff));
      } else {
        Q_IPV6ADDR ip = address.toIPv6Address();
        putShort(answers, 16);
        answers.append(reinterpret_cast<const char*>(ip.c), 16);
      }
      ++answerCount;
    }
  }
  putShort(reply, answerCount);
  putShort(reply, 0);
  putShort(reply, 0);
  reply += query.mid(12, questionEnd - 12);
  reply += answers;
  int delay = entry == m_names.end() ? 0 : entry->second.delayMs;
  // The timer belongs to this object, so a delayed reply is dropped when the server goes first.
  QTimer::singleShot(delay, this, [this, reply, peer, peerPort] {
    m_socket->writeDatagram(reply, peer, peerPort);
  });
}
