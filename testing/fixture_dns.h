// FixtureDns: a scripted DNS server on 127.0.0.1 (UDP, port chosen by the
// system) for tests of name lookups: names answer with the addresses given,
// after a delay or never; any other name gets "no such name". Point the
// resolver at it with HostResolver::shared().setServers(dns.serverAddress()).
#pragma once

#include <QHostAddress>
#include <QObject>
#include <map>
#include <string>
#include <vector>

class QUdpSocket;

// How the server answers for one name.
struct DnsAnswer {
  std::vector<QHostAddress> addresses;  // A and AAAA records, by the address's kind
  int delayMs = 0;                      // wait this long before answering
  bool silent = false;                  // never answer
};

class FixtureDns : public QObject {
 public:
  explicit FixtureDns(QObject* parent = nullptr);
  ~FixtureDns() override;

  bool start();
  // "127.0.0.1:<port>", the form HostResolver::setServers takes.
  std::string serverAddress() const;
  // How the server answers queries for name (letter case ignored).
  void add(const std::string& name, DnsAnswer answer);
  // Queries received for name so far, of any record type.
  int queryCount(const std::string& name) const;

 private:
  void answer(const QByteArray& query, const QHostAddress& peer, quint16 peerPort);

  QUdpSocket* m_socket;
  std::map<std::string, DnsAnswer> m_names;
  std::map<std::string, int> m_queries;
};
