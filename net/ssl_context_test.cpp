// What the TLS context accepts of a server's certificate, and the words it
// gives for a refusal, against real servers on 127.0.0.1: our in-process
// OpenSSL server, and OpenSSL's own s_server for stapled OCSP answers,
// anonymous suites and old protocol versions.
#include "net/ssl_context.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <openssl/ssl.h>

#include "net/host_resolver.h"
#include "net/http_client.h"
#include "testing/fixture_dns.h"
#include "testing/scripted_names.h"
#include "testing/openssl_server.h"
#include "testing/resuming_tls_server.h"
#include "testing/test_ca.h"
#include "testing/wait_for.h"

namespace {

// Status line and empty header block with no body: DoneCounter aborts at the end of the headers,
// so nothing after the blank line is needed. The capital "OK" is what the ResumingTlsServer cases
// compare with, while cases on OpensslServer expect "200 ok".
const QByteArray kOk = "HTTP/1.1 200 OK\r\n\r\n";

// Stops each request once its headers are in and counts completions. The tests need abort() to be
// followed by onRequestDone with the status kept, since they wait for the count and then read "200
// ...".
class DoneCounter : public HttpClientEvents {
 public:
  int done = 0;
  std::vector<std::string> customLines;
  void onStateChange(HttpClient&) override {}
  void onHeaderData(HttpClient&, const std::string&) override {}
  void onHeaderEnd(HttpClient& client) override { client.abort(); }
  // Appends rather than replaces, so the client's own request lines stay in front of the custom
  // ones.
  void onBeforeHeaderSend(HttpClient&, std::vector<std::string>& lines) override {
    lines.insert(lines.end(), customLines.begin(), customLines.end());
  }
  void onRequestDone(HttpClient&) override { ++done; }
};

// One request with its own TLS context trusting the given CAs; the outcome
// as a row shows it: "200 OK", "404 SSL handshake failed - ...".
struct Outcome {
  int status = 0;
  std::string reason;
  std::string text() const { return std::to_string(status) + " " + reason; }
};

// Makes a fresh SslContext per call, so no session kept by an earlier fetch can be resumed and the
// server's certificate is verified anew each time. The client is declared last and therefore
// destroyed first, before the context and the events object it was given by reference.
Outcome fetch(const std::string& url, const QList<QSslCertificate>& trusted,
              const std::vector<std::string>& customLines = {}) {
  SslContext ssl;
  ssl.addCaCertificates(trusted);
  DoneCounter events;
  events.customLines = customLines;
  HttpClient client(nullptr, ssl, events);
  client.setUrl(url);
  client.getAsync();
  // A request that never completes yields "-1 no result", which equals no expected outcome, so a
  // hang shows up as a readable mismatch instead of blocking the run.
  if (!waitFor([&] { return events.done > 0; }, 30000)) return {-1, "no result"};
  return {client.statusCode(), client.reasonPhrase()};
}


// A failed handshake is reported as status 404 with this lead-in; the cases append only the part
// that tells the failures apart.
const std::string kFailed = "404 SSL handshake failed - ";

}  // namespace

TEST(SslContextHostCheck, OnlySubjectAltNamesMatchAndAStarOnlyAsAWholeLeftMostLabel) {
  TestCa ca;
  ScriptedNames names;
  // The hosts in the URLs resolve to the loopback address, so a case can vary the name being
  // checked while its server stays local.
  for (const char* name : {"foo.example.test", "a.b.example.test", "localhost.test"})
    names.dns.add(name, {{QHostAddress("127.0.0.1")}});
  struct Case {
    const char* name;
    std::string commonName;
    // Left empty, the certificate carries no subjectAltName, which the two cases about the common
    // name rely on.
    std::string altNames;
    std::string host;
    std::string outcome;
  };
  // The refused patterns are near misses: "f*" and "*o" would both fit "foo" if a star could stand
  // for part of a label, and "*" would have to cover the two labels "a.b" in the fourth case.
  const std::vector<Case> cases = {
      {"whole left-most star", "x", "DNS:*.example.test", "foo.example.test", "200 OK"},
      {"star inside a label", "x", "DNS:f*.example.test", "foo.example.test", kFailed + "hostname mismatch"},
      {"star after a prefix", "x", "DNS:*o.example.test", "foo.example.test", kFailed + "hostname mismatch"},
      {"star covers one label", "x", "DNS:*.example.test", "a.b.example.test", kFailed + "hostname mismatch"},
      {"no subjectAltName, name in the CN", "localhost.test", "", "localhost.test",
       kFailed + "certificate has no subjectAltName: hostname mismatch"},
      {"no subjectAltName, address in the CN", "127.0.0.1", "", "127.0.0.1",
       kFailed + "certificate has no subjectAltName: IP address mismatch"},
      {"subjectAltName elsewhere, CN matching", "localhost.test", "DNS:other.test", "localhost.test",
       kFailed + "hostname mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerCertificate description;
    description.commonName = c.commonName;
    description.altNames = c.altNames;
    ResumingTlsServer server(ca.issue(description), TLS1_3_VERSION, kOk);
    ASSERT_TRUE(server.started());
    // The issuing CA is trusted in every case, so the chain verifies and the name check alone
    // decides the outcome.
    const Outcome outcome = fetch("https://" + c.host + ":" + std::to_string(server.port()) + "/", {ca.certificate()});
    EXPECT_EQ(outcome.text(), c.outcome);
  }
}

TEST(SslContextHostCheck, ANumericIpv4FormIsCheckedAsTheAddressAndNotNamedToTheServer) {
  TestCa ca;
  // The alternative names hold just an IP entry, so a 200 requires the host text to be checked as
  // an address; a comparison as a DNS name would find nothing to match.
  ResumingTlsServer server(ca.issueServerIdentity("localhost", "IP:127.0.0.1"), TLS1_3_VERSION, kOk);
  ASSERT_TRUE(server.started());
  const std::string port = std::to_string(server.port());
  // Each form is the same loopback address: 0x7f and octal 0177 are 127, a short form's last
  // number fills the remaining bytes, and 2130706433 is 127 * 16777216 + 1. The last form adds a
  // trailing dot.
  for (const std::string host : {"0x7f.1", "2130706433", "0177.0.0.1", "127.1", "127.0.0.1."}) {
    SCOPED_TRACE(host);
    // Spelled out instead of calling fetch, because the client must still exist when its
    // hostName() is read below.
    SslContext ssl;
    ssl.addCaCertificates({ca.certificate()});
    DoneCounter events;
    HttpClient client(nullptr, ssl, events);
    client.setUrl("https://" + host + ":" + port + "/");
    client.getAsync();
    ASSERT_TRUE(waitFor([&] { return events.done > 0; }, 30000));
    EXPECT_EQ(client.statusCode(), 200) << client.reasonPhrase();
    // The row keeps the host as the URL gives it; the server hears the address.
    EXPECT_EQ(client.hostName(), host);
    // The server name extension is defined for DNS names, not addresses, so the server must have
    // received none.
    EXPECT_EQ(server.lastServerName(), "");
    // The line breaks on both sides make this match the whole Host line, port included; indexOf
    // gives -1 when it is absent.
    EXPECT_NE(server.lastRequest().indexOf(QByteArray::fromStdString("\r\nHost: 127.0.0.1:" + port + "\r\n")), -1)
        << server.lastRequest().toStdString();
  }
}

TEST(SslContextTrust, AnAddedIntermediateCaIsEnoughForTheSitesUnderIt) {
  TestCa root;
  TestCa intermediate(&root);
  struct Case {
    const char* name;
    QList<QSslCertificate> trusted;
    std::string outcome;
  };
  // By default OpenSSL wants a chain to end at a self-signed root. The second case passes because
  // the context also accepts a chain that stops at a trusted intermediate.
  const std::vector<Case> cases = {
      {"the root", {root.certificate()}, "200 ok"},
      {"only the intermediate", {intermediate.certificate()}, "200 ok"},
      {"neither", {}, kFailed + "unable to get local issuer certificate"},
  };
  // The server sends its certificate with the intermediate, as sites do.
  OpensslServer server;
  ASSERT_TRUE(server.start(server.identityOptions(intermediate.issueServerIdentity()))) << server.output().toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fetch(server.url(), c.trusted).text(), c.outcome);
  }
}

TEST(SslContextCertificateList, ACertificateWithTenThousandNamesIsAccepted) {
  TestCa ca;
  std::string names = "DNS:localhost";
  // The encoded names come to about 229,000 bytes, beyond the 100 KB that OpenSSL accepts for a
  // certificate list by default. At kReadBudget (40,960 bytes) per readiness event the certificate
  // needs at least six events, so this also exercises a handshake that resumes after its budget
  // runs out.
  for (int k = 0; k < 10000; ++k) names += ",DNS:host" + std::to_string(k) + ".example.test";
  ServerCertificate description;
  description.altNames = names;
  const ServerIdentity identity = ca.issue(description);
  ASSERT_GT(identity.certificate.toDer().size(), 200 * 1024);
  ResumingTlsServer server(identity, TLS1_3_VERSION, kOk);
  ASSERT_TRUE(server.started());
  EXPECT_EQ(fetch("https://localhost:" + std::to_string(server.port()) + "/", {ca.certificate()}).text(), "200 OK");
}

TEST(SslContextRevocation, AStapledAnswerSayingRevokedOrAMissingMustStapleAnswerRefusesTheCertificate) {
  TestCa ca;
  struct Case {
    const char* name;
    bool mustStaple;
    const char* status;  // of the stapled answer, as the CA's index writes it; empty: none stapled
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"revoked", false, "R", kFailed + "certificate revoked (keyCompromise)"},
      {"good", false, "V", "200 ok"},
      {"none stapled", false, "", "200 ok"},
      {"must-staple, none stapled", true, "",
       kFailed + "the certificate requires a stapled OCSP answer (must-staple) and the server sent none"},
      {"must-staple, good", true, "V", "200 ok"},
      {"must-staple, revoked", true, "R", kFailed + "certificate revoked (keyCompromise)"},
  };
  // Both versions are run because the stapled answer travels differently: in a message of its own
  // in TLS 1.2, inside the Certificate message in TLS 1.3.
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(version) + ", " + c.name);
      ServerCertificate description;
      description.mustStaple = c.mustStaple;
      const ServerIdentity identity = ca.issue(description);
      OpensslServer server;
      // Has to come before the ocsp command below, which reads the server.pem of this identity.
      QStringList options = server.identityOptions(identity) << version;
      if (*c.status) {
        // The CA answers for the certificate from its index, as a responder does.
        const QByteArray serial = identity.certificate.serialNumber().replace(":", "").toUpper();
        // The index is tab-separated with the revocation field third. For a good certificate that
        // field is empty but keeps its tab, so the serial remains in fourth place.
        const QByteArray revoked = c.status[0] == 'R' ? "240101000000Z,keyCompromise" : "";
        server.write("index.txt", QByteArray(c.status) + "\t491231235959Z\t" + revoked + "\t" + serial +
                                      "\tunknown\t/CN=localhost\n");
        server.write("ca.pem", ca.certificate().toPem());
        server.write("ca.key", ca.key().toPem());
        // The CA signs the answer itself, so no separate responder certificate is involved. -ndays
        // gives the answer an end of validity one day ahead, so it is current when the client
        // checks it.
        ASSERT_TRUE(runOpenssl(server.file(""), {"ocsp", "-index", "index.txt", "-rsigner", "ca.pem", "-rkey",
                                                 "ca.key", "-CA", "ca.pem", "-issuer", "ca.pem", "-cert",
                                                 server.file("server.pem"), "-respout", "answer.der", "-ndays", "1"}));
        options << "-status_file" << server.file("answer.der");
      }
      ASSERT_TRUE(server.start(options)) << server.output().toStdString();
      EXPECT_EQ(fetch(server.url(), {ca.certificate()}).text(), c.outcome) << server.output().toStdString();
    }
  }
}

// The system's OpenSSL configuration lowering the security level to 0 (as
// some do for old servers) must not let a server without a certificate in:
// the custom lines (credentials, say) would go to whoever answers. The
// configuration is read when OpenSSL starts, so the request runs in a child
// process of this test started with it.
TEST(SslContextAnonymous, NoServerWithoutACertificateIsTalkedToWhateverTheSystemConfigurationSays) {
  const std::string testName = std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                               "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // The variable tells the two roles apart: the parent writes the configuration and starts this
  // same test again, and the child, finding it set, goes on to the request below.
  if (qEnvironmentVariableIsEmpty("TRELVO_SECLEVEL0_CHILD")) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile config(folder.filePath("openssl.cnf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        "openssl_conf = openssl_init\n"
        "[openssl_init]\nssl_conf = ssl_configuration\n"
        "[ssl_configuration]\nsystem_default = system_default_section\n"
        "[system_default_section]\nCipherString = DEFAULT@SECLEVEL=0\n");
    config.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OPENSSL_CONF", config.fileName());
    environment.insert("TRELVO_SECLEVEL0_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString("--gtest_filter=" + testName)});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: a filter that matches no test also exits with 0.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return;
  }
  // The configuration took: a context OpenSSL makes has level 0.
  SSL_CTX* plain = SSL_CTX_new(TLS_client_method());
  ASSERT_EQ(SSL_CTX_get_security_level(plain), 0);
  SSL_CTX_free(plain);
  OpensslServer server;
  // Anonymous suites are barred from level 1 up, so the server has to lower its own level to offer
  // them. TLS 1.3 is off because it has no anonymous suites.
  ASSERT_TRUE(server.start({"-nocert", "-cipher", "aNULL@SECLEVEL=0", "-no_tls1_3"})) << server.output().toStdString();
  EXPECT_EQ(fetch(server.url("127.0.0.1"), {}, {"Authorization: Basic c2VjcmV0"}).text(),
            kFailed + "no cipher suite in common with the server: sslv3 alert handshake failure")
      << server.output().toStdString();
}

TEST(SslContextFailures, CommonHandshakeFailuresAreSaidInPlainWords) {
  TestCa ca;
  struct Case {
    const char* name;
    QStringList options;  // of s_server, besides the certificate
    std::string outcome;
    // Last with a default, so the other cases can omit it.
    bool otherName = false;  // the server serves only other.test and refuses other names
  };
  // The old versions and the NULL suite need level 0 on the server's side to be offered at all.
  // -Verify demands a client certificate where -verify merely asks. That case is held to TLS 1.2
  // so the refusal arrives during the handshake.
  const std::vector<Case> cases = {
      {"TLS 1.0 only", {"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"},
       kFailed + "the server speaks only TLSv1 (TLS 1.0 and 1.1 are no longer accepted): legacy sigalg disallowed or unsupported"},
      {"TLS 1.1 only", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"},
       kFailed + "the server speaks only TLSv1.1 (TLS 1.0 and 1.1 are no longer accepted): legacy sigalg disallowed or unsupported"},
      {"only a NULL cipher", {"-no_tls1_3", "-cipher", "ECDHE-ECDSA-NULL-SHA@SECLEVEL=0"},
       kFailed + "no cipher suite in common with the server: sslv3 alert handshake failure"},
      {"a server for another name", {"-tls1_2"},
       kFailed + "the server does not serve this host name: tlsv1 unrecognized name", true},
      // Not one of the common ones: as OpenSSL words it.
      {"a server that wants a client certificate", {"-tls1_2", "-Verify", "1"},
       kFailed + "the server asked for a client certificate: error:0A000410:SSL routines::sslv3 alert handshake failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpensslServer server;
    // The second certificate reuses the first pair's files, since only the name matters here.
    // -servername_fatal turns a name mismatch into an alert that ends the handshake.
    ASSERT_TRUE(server.start(server.identityOptions(ca.issueServerIdentity()) + c.options +
                             (c.otherName ? QStringList{"-servername", "other.test", "-servername_fatal", "-cert2",
                                                        server.file("server.pem"), "-key2", server.file("server.key")}
                                          : QStringList{})))
        << server.output().toStdString();
    EXPECT_EQ(fetch(server.url(), {ca.certificate()}).text(), c.outcome) << server.output().toStdString();
  }
  // An https URL on a port that speaks plain HTTP.
  QTcpServer plain;
  ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
  // Answers without reading the client's hello. OpenSSL takes the reply's first bytes as a record
  // header, where "TT" stands in place of the version, hence "wrong version number".
  // disconnectFromHost waits for the pending bytes to be written, and the socket belongs to the
  // server object, which deletes it.
  QObject::connect(&plain, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = plain.nextPendingConnection();
    socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
  });
  // No CA is passed because the handshake fails before any certificate could be checked.
  EXPECT_EQ(fetch("https://127.0.0.1:" + std::to_string(plain.serverPort()) + "/", {}).text(),
            kFailed + "the server did not answer in TLS: wrong version number");
}
