// MisbehavingServer: servers on 127.0.0.1 that answer the way broken or
// hostile web servers do, for tests (and the soak) that a scan survives them,
// records every origin once and ends. The request's path picks the
// misbehaviour (a query is ignored, so a list can hold many URLs of each);
// a TLS server whose certificate names another host stands beside them.
//
// Typical use:
//   MisbehavingServer servers;
//   ASSERT_TRUE(servers.start());
//   scan servers.urls(), trusting servers.caCertificate() for the TLS one.
#pragma once

#include <QSslCertificate>
#include <QTcpServer>
#include <memory>
#include <string>
#include <vector>

#include "testing/fixture_server.h"
#include "testing/test_ca.h"

class MisbehavingServer : public QTcpServer {
 public:
  // The paths and what each does once the request's header has arrived.
  static constexpr const char* kEndlessHeader = "/endless-header";  // header lines, forever
  static constexpr const char* kHugeLine = "/huge-line";            // one 10 MB header line
  static constexpr const char* kDrip = "/drip";                     // a short answer, a byte every 50 ms
  static constexpr const char* kResetMidHeader = "/reset";          // half a header, then a TCP reset
  static constexpr const char* kSilent = "/silent";                 // accepts, never answers
  static constexpr const char* kLocationFile = "/location-file";    // 302 to file:///etc/passwd
  static constexpr const char* kLocationIpv6 = "/location-ipv6";    // 302 to http://[::1]:<port>/
  static constexpr const char* kHugeLocation = "/huge-location";    // 301 back here, a 1 MB query added
  static constexpr const char* kFatRedirect = "/fat-redirect";      // 301 back here under a 1 MB header line
  static const std::vector<const char*>& paths();

  explicit MisbehavingServer(QObject* parent = nullptr);
  ~MisbehavingServer() override;

  // Listens on 127.0.0.1, the plain server and the TLS one, ports chosen by
  // the system.
  bool start();
  // "http://127.0.0.1:<port>" followed by target.
  std::string url(const std::string& target) const;
  // An https URL of the server whose certificate is for "wrong.example".
  std::string wrongHostUrl(const std::string& target = "/") const;
  // One URL of each misbehaviour, the wrong-host one included.
  std::vector<std::string> urls() const;
  // The CA that signed the wrong-host certificate: trusted, so that only the
  // host name fails.
  const QSslCertificate& caCertificate() const { return m_ca.certificate(); }
  int acceptedConnections() const { return m_accepted; }

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  struct Connection;
  void act(const std::shared_ptr<Connection>& connection, const QByteArray& path);
  void feed(Connection& connection);

  TestCa m_ca;
  FixtureServer m_wrongHost;
  int m_accepted = 0;
};
