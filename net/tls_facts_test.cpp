// The TLS facts of a connection (protocol, cipher, issuer, the certificate's
// end, a stapled OCSP answer), read from real servers on 127.0.0.1: OpenSSL's
// s_server for chosen versions, suites and stapled answers, and the fixture
// server for a kept connection.
#include "net/tls_facts.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "net/http_client.h"
#include "net/ssl_context.h"
#include "testing/fixture_server.h"
#include "testing/openssl_server.h"
#include "testing/test_ca.h"
#include "testing/wait_for.h"

namespace {

// Client::run() waits on the done counter that onRequestDone raises, so one Events object serves a
// client's successive requests without being reset.
class Events : public HttpClientEvents {
 public:
  int done = 0;
  void onStateChange(HttpClient&) override {}
  // A response whose connection will not be kept is cut off at its headers, which is enough for
  // tests that read the status and the TLS facts. onRequestDone must still follow the abort, or
  // run() would wait until its limit.
  void onHeaderEnd(HttpClient& client) override {
    if (!client.keepsConnection()) client.abort();
  }
  void onBeforeHeaderSend(HttpClient&, std::vector<std::string>&) override {}
  void onRequestDone(HttpClient&) override { ++done; }
};

// A client taking TLS facts, one request at a time.
struct Client {
  // The order of these members matters: client is built from references to ssl and events, so both
  // must be constructed before it and destroyed after it.
  SslContext ssl;
  Events events;
  HttpClient client{nullptr, ssl, events};

  explicit Client(const TestCa& ca, bool take = true) {
    ssl.addCaCertificates({ca.certificate()});
    client.setTakeTlsFacts(take);
  }
  // True means only that the request ended within the limit, not that it succeeded, so callers
  // check statusCode() as well. The count is taken before getAsync(), so an end that comes at once
  // is not missed.
  bool run(const std::string& url) {
    const int before = events.done;
    client.setUrl(url);
    client.getAsync();
    return waitFor([&] { return events.done > before; }, 20000);
  }
};

// A stapled answer from the CA saying the certificate is good, for s_server.
QStringList stapledGoodAnswer(OpensslServer& server, const TestCa& ca, const ServerIdentity& identity) {
  // Qt gives the serial as hex pairs split by colons, while the index wants bare upper-case hex:
  // "0a:1f" becomes "0A1F".
  const QByteArray serial = identity.certificate.serialNumber().replace(":", "").toUpper();
  // Tab-separated fields of OpenSSL's CA index: V for valid, the expiry, the revocation date
  // (empty, hence two tabs together), the serial, a file name and the subject.
  server.write("index.txt", "V\t491231235959Z\t\t" + serial + "\tunknown\t/CN=localhost\n");
  server.write("ca.pem", ca.certificate().toPem());
  server.write("ca.key", ca.key().toPem());
  // The CA signs the answer itself, so no separate responder certificate is needed. server.pem is
  // not written here and must already be in the server's directory. A failed run gives an empty
  // list, which the test asserts against.
  if (!runOpenssl(server.file(""), {"ocsp", "-index", "index.txt", "-rsigner", "ca.pem", "-rkey", "ca.key", "-CA",
                                     "ca.pem", "-issuer", "ca.pem", "-cert", server.file("server.pem"), "-respout",
                                     "answer.der", "-ndays", "1"}))
    return {};
  return {"-status_file", server.file("answer.der")};
}

}  // namespace

TEST(TlsFacts, ProtocolCipherIssuerEndAndStapleAsTheServerChoseThem) {
  TestCa ca;
  ServerCertificate description;
  // The spare half day keeps the rounded-down count at 10 for up to twelve hours after the
  // certificate is issued; with exactly ten days, one elapsed second would give 9.
  description.validSeconds = 10 * 24 * 3600 + 12 * 3600;  // ten and a half days
  const ServerIdentity identity = ca.issue(description);
  const std::int64_t notAfter = identity.certificate.expiryDate().toSecsSinceEpoch();
  struct Case {
    const char* name;
    QStringList options;
    const char* protocol;
    const char* cipher;
    bool stapled;
  };
  const std::vector<Case> cases = {
      {"TLS 1.2", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}, "TLSv1.2", "ECDHE-ECDSA-AES128-GCM-SHA256", false},
      {"TLS 1.3", {"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}, "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256",
       false},
      {"TLS 1.2, stapled", {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-GCM-SHA384"}, "TLSv1.2",
       "ECDHE-ECDSA-AES256-GCM-SHA384", true},
      {"TLS 1.3, stapled", {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, "TLSv1.3", "TLS_AES_128_GCM_SHA256",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own server and, through Client, its own SslContext, so its first
    // connection cannot resume a session from an earlier case.
    OpensslServer server;
    QStringList options = server.identityOptions(identity) + c.options;
    if (c.stapled) {
      const QStringList staple = stapledGoodAnswer(server, ca, identity);
      ASSERT_FALSE(staple.isEmpty());
      options += staple;
    }
    ASSERT_TRUE(server.start(options)) << server.output().toStdString();
    Client client(ca);
    // The second connection resumes the first one's session: no certificate
    // and no answer come with it, and its facts are still the certificate's.
    for (int connection = 0; connection < 2; ++connection) {
      SCOPED_TRACE(connection);
      ASSERT_TRUE(client.run(server.url()));
      ASSERT_EQ(client.client.statusCode(), 200) << client.client.reasonPhrase();
      const TlsFacts* facts = client.client.tlsFacts();
      ASSERT_NE(facts, nullptr);
      EXPECT_EQ(facts->protocol, c.protocol);
      EXPECT_EQ(facts->cipher, c.cipher);
      // The RFC 2253 form lists the name's parts in reverse of their encoded order, so CN comes
      // before O.
      EXPECT_EQ(facts->issuer, "CN=Trelvo Test CA,O=Trelvo tests");
      EXPECT_EQ(facts->notAfterUnix, notAfter);
      EXPECT_EQ(facts->ocspStapled, c.stapled);
      EXPECT_EQ(daysLeftAt(facts->notAfterUnix, QDateTime::currentSecsSinceEpoch()), 10);
    }
  }
}

TEST(TlsFacts, TakenOncePerConnectionAndOnlyWhenAskedAndOnlyForHttps) {
  TestCa ca;
  FixtureServer tls;
  tls.useTls(ca.issueServerIdentity());
  // The zero Content-Length marks the response's end while the connection stays open, which lets
  // the next request reuse it.
  tls.setDefaultResponse(ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(tls.start());
  FixtureServer plain;
  plain.setDefaultResponse(ScriptedResponse::send("HTTP/1.1 200 OK\r\n\r\n"));
  ASSERT_TRUE(plain.start());

  // A kept connection's requests share the facts its handshake gave.
  Client kept(ca);
  kept.client.setKeepConnection(true);
  ASSERT_TRUE(kept.run(tls.url("/a", "localhost")));
  const TlsFacts* first = kept.client.tlsFacts();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(kept.run(tls.url("/b", "localhost")));
  EXPECT_TRUE(kept.client.reusedConnection());
  // Compares the pointers, not the contents: equal facts stored in a new object for the second
  // request would fail here.
  EXPECT_EQ(kept.client.tlsFacts(), first);
  EXPECT_EQ(tls.acceptedConnections(), 1);

  // http has none, and a client not asked takes none.
  ASSERT_TRUE(kept.run(plain.url("/")));
  // Shows that the request succeeded, so the missing facts below come from plain http and not from
  // a failed connection.
  EXPECT_EQ(kept.client.statusCode(), 200);
  EXPECT_EQ(kept.client.tlsFacts(), nullptr);
  Client notAsked(ca, false);
  ASSERT_TRUE(notAsked.run(tls.url("/c", "localhost")));
  EXPECT_EQ(notAsked.client.statusCode(), 200);
  EXPECT_EQ(notAsked.client.tlsFacts(), nullptr);
}

TEST(TlsFacts, DaysLeftRoundDownAndGoBelowZeroOnceRunOut) {
  const std::int64_t day = 24 * 3600, at = 1'800'000'000;
  struct Case {
    std::int64_t notAfter;
    std::int64_t days;
  };
  // Division that truncates toward zero would give 0 for one second past the end; rounding down
  // gives -1. Exactly one day past is still -1, and one second more is -2.
  for (const Case& c : std::vector<Case>{{at + 10 * day + 1, 10},
                                         {at + 10 * day - 1, 9},
                                         {at + 1, 0},
                                         {at, 0},
                                         {at - 1, -1},
                                         {at - day, -1},
                                         {at - day - 1, -2}})
    EXPECT_EQ(daysLeftAt(c.notAfter, at), c.days) << c.notAfter - at;
  // 1'800'000'000 is 20833 whole days and 28800 seconds after the epoch, hence 08:00:00 in UTC,
  // whatever the machine's time zone.
  EXPECT_EQ(formatNotAfter(1'800'000'000), "2027-01-15 08:00:00");
}
