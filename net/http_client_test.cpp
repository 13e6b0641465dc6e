// The HTTP client against real servers on 127.0.0.1: the bytes it sends, what
// it makes of what it receives, its failures, and its events' reentrancy.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <functional>
#include <map>

#include <openssl/ssl.h>

#include "net/host_resolver.h"
#include "net/origin.h"
#include "testing/fixture_dns.h"
#include "testing/scripted_names.h"
#include "testing/fixture_server.h"
#include "testing/hello_flood_server.h"
#include "testing/manual_clock.h"
#include "testing/proxy_servers.h"
#include "testing/resetting_server.h"
#include "testing/resuming_tls_server.h"
#include "testing/test_ca.h"
#include "testing/wait_for.h"

namespace {

// Records every event in order and acts as the scan does: aborts at the
// header's end (unless the client keeps the connection) and appends the
// custom lines before the header is sent.
class Recorder : public HttpClientEvents {
 public:
  std::vector<std::string> log;           // "state httpX", "line ...", "end", "done"
  std::vector<std::string> customLines;   // appended by onBeforeHeaderSend
  bool abortAtHeaderEnd = true;
  int doneCount = 0;
  std::function<void(HttpClient&)> whenDone;
  std::function<void(HttpClient&)> whenStateChanges;
  std::function<void(HttpClient&)> whenHeaderEnds;

  void onStateChange(HttpClient& client) override {
    log.push_back(std::string("state ") + httpStateName(client.state()));
    if (whenStateChanges) whenStateChanges(client);
  }
  void onHeaderData(HttpClient&, const std::string& line) override { log.push_back("line " + line); }
  void onHeaderEnd(HttpClient& client) override {
    log.push_back("end");
    if (whenHeaderEnds) whenHeaderEnds(client);
    if (abortAtHeaderEnd && !client.keepsConnection()) client.abort();
  }
  void onBeforeHeaderSend(HttpClient&, std::vector<std::string>& lines) override {
    lines.insert(lines.end(), customLines.begin(), customLines.end());
  }
  void onRequestDone(HttpClient& client) override {
    log.push_back("done");
    ++doneCount;
    if (whenDone) whenDone(client);
  }
  bool saw(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
};

// A client with its own events and TLS context, as one slot has.
struct Request {
  SslContext ssl;
  Recorder events;
  HttpClient client{nullptr, ssl, events};

  explicit Request(const std::string& url) {
    client.setUrl(url);
    client.setUserAgent("Trelvo v1.3");
  }
  // Starts the request and waits (bounded) for request done.
  bool run(bool head = false) {
    head ? client.headAsync() : client.getAsync();
    return waitFor([&] { return events.doneCount > 0; }, 20000);
  }
};


const QByteArray kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";

TEST(HttpClientRequest, SendsExactlyTheRequestLinesInOrder) {
  struct Case {
    const char* name;
    bool head;
    const char* version;
    const char* agent;
    std::vector<std::string> custom;
    std::string target;  // as on the URL
    std::string expectedFirstLine;
  };
  const std::vector<Case> cases = {
      {"GET 1.1 with agent", false, "1.1", "Trelvo v1.3", {}, "/a/b.html?x=1&y=2",
       "GET /a/b.html?x=1&y=2 HTTP/1.1"},
      {"HEAD 1.0 without agent", true, "1.0", "", {}, "", "HEAD / HTTP/1.0"},
      {"custom lines last, unchanged, even a Host", false, "1.1", "A",
       {"X-One: 1", "host: other", "Cookie:  a=b "}, "/p#frag", "GET /p HTTP/1.1"},
  };
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::send(kOk));
  ASSERT_TRUE(server.start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request(server.url(c.target));
    request.client.setRequestVersion(c.version);
    request.client.setUserAgent(c.agent);
    request.events.customLines = c.custom;
    ASSERT_TRUE(request.run(c.head));
    std::string expected = c.expectedFirstLine + "\r\n" +
                           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
    if (*c.agent) expected += std::string("User-Agent: ") + c.agent + "\r\n";
    expected += "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    for (const std::string& line : c.custom) expected += line + "\r\n";
    expected += "\r\n";
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().bytes.toStdString(), expected);
    EXPECT_EQ(request.client.statusCode(), 200);
  }
  EXPECT_EQ(server.acceptedConnections(), 3);  // a fresh connection per request
}

TEST(HttpClientRequest, HostLineShowsOnlyPortsOtherThan80And443) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://example.com/", "Host: example.com"},
      {"http://example.com:80/", "Host: example.com"},
      {"https://example.com:443/", "Host: example.com"},
      {"http://example.com:443/", "Host: example.com"},
      {"http://example.com:8080/x", "Host: example.com:8080"},
      {"https://user:pw@Example.com:8443?q", "Host: Example.com:8443"},
      {"http://[::1]:8080/", "Host: [::1]:8080"},
  };
  for (const auto& [url, host] : cases) {
    std::vector<std::string> lines = requestLines("GET", splitUrl(url), "1.1", "");
    ASSERT_EQ(lines.size(), 3u) << url;
    EXPECT_EQ(lines[2], host) << url;
  }
}

TEST(HttpClientRequest, ALineBreakInTheUrlIsSentEncodedAndTheUrlKeptAsGiven) {
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::send(kOk));
  ASSERT_TRUE(server.start());
  const std::string url = server.url("/a\r\nX-Injected: 1\r\n\r\nGET /b c");
  Request request(url);
  ASSERT_TRUE(request.run());
  EXPECT_EQ(request.client.statusCode(), 200);
  EXPECT_EQ(request.client.url(), url);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target.toStdString(), "/a%0D%0AX-Injected:%201%0D%0A%0D%0AGET%20/b%20c");

  Request badHost("http://127.0.0.1\r\nX-Injected/");
  ASSERT_TRUE(badHost.run());
  EXPECT_EQ(badHost.client.statusCode(), 404);
  EXPECT_EQ(badHost.client.reasonPhrase(), "Invalid host name: 127.0.0.1\r\nX-Injected");
  EXPECT_EQ(server.acceptedConnections(), 1);
}

TEST(HttpClientRequest, AnInternationalUrlGoesOutInAsciiAndTheUrlIsKeptAsGiven) {
  ScriptedNames names;
  names.dns.add("xn--bcher-kva.test", {{QHostAddress("127.0.0.1")}});
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::send(kOk));
  ASSERT_TRUE(server.start());
  const std::string port = std::to_string(server.port());
  const std::string url = "http://b\xc3\xbc" "cher.test:" + port + "/w\xc3\xb6rter?\xc3\xa4=1#teil";
  Request request(url);
  ASSERT_TRUE(request.run());
  EXPECT_EQ(request.client.statusCode(), 200) << request.client.reasonPhrase();
  EXPECT_EQ(request.client.url(), url);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].bytes.toStdString(),
            "GET /w%C3%B6rter?%C3%A4=1 HTTP/1.1\r\n"
            "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
            "User-Agent: Trelvo v1.3\r\n"
            "Host: xn--bcher-kva.test:" + port + "\r\n\r\n");
}

TEST(HttpClientRequest, EmptyCustomLineIsNotSentBecauseItWouldEndTheHeader) {
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::send(kOk));
  ASSERT_TRUE(server.start());
  Request request(server.url("/"));
  request.events.customLines = {"X-A: 1", "", "X-B: 2"};
  ASSERT_TRUE(request.run());
  EXPECT_NE(server.requests()[0].bytes.indexOf("X-A: 1\r\nX-B: 2\r\n\r\n"), -1);
}

TEST(SplitUrl, DerivesProtocolHostPathAndDocument) {
  struct Case {
    std::string url, protocol, host, port, path, document;
  };
  const std::vector<Case> cases = {
      {"http://example.com", "http", "example.com", "", "/", "document.htm"},
      {"HTTPS://u:p@Host.com:8443/dir/page.php?a=1#top", "https", "Host.com", "8443",
       "/dir/page.php?a=1", "page.php"},
      {"http://h/dir/", "http", "h", "", "/dir/", "document.htm"},
      {"http://h/dir/?q=/x/y", "http", "h", "", "/dir/?q=/x/y", "document.htm"},
      {"http://h?q=1", "http", "h", "", "/?q=1", "document.htm"},
      {"http://[2001:db8::1]:81/x", "http", "2001:db8::1", "81", "/x", "x"},
      {"www.example.com/a", "http", "www.example.com", "", "/a", "a"},
      {"ftp://files.example.com/f.zip", "ftp", "files.example.com", "", "/f.zip", "f.zip"},
      {"mailto:x", "mailto", "", "", "/x", "x"},
      {"file:///etc/passwd", "file", "", "", "/etc/passwd", "passwd"},
      {"http://h/" + std::string(300, 'd'), "http", "h", "", "/" + std::string(300, 'd'),
       std::string(255, 'd')},
  };
  for (const Case& c : cases) {
    UrlParts parts = splitUrl(c.url);
    EXPECT_EQ(parts.protocol, c.protocol) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
    EXPECT_EQ(parts.document, c.document) << c.url;
  }
}

TEST(HttpClientResponse, ReadsWhatTheServerSentByteForByte) {
  struct Case {
    const char* name;
    QByteArray response;
    int status;
    std::string reason;
    std::vector<std::string> header;
    std::string contentType;
    std::int64_t contentLength;
  };
  const std::string bigLine = "X-Big: " + std::string(150 * 1024, 'b');
  const std::string nulLine("X-Nul: a\0b", 10);
  const std::vector<Case> cases = {
      {"ordinary", "HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nContent-Length: 0\r\n\r\nbody",
       301, "Moved Permanently", {"HTTP/1.1 301 Moved Permanently", "Location: /x", "Content-Length: 0"}, "", 0},
      {"no reason", "HTTP/1.1 200\r\n\r\n", 200, "", {"HTTP/1.1 200"}, "", -1},
      {"reason with blanks", "HTTP/1.0 404 Not  Found Here\r\n\r\n", 404, "Not  Found Here",
       {"HTTP/1.0 404 Not  Found Here"}, "", -1},
      {"four-digit status", "HTTP/1.1 2000 Odd\r\n\r\n", 2000, "Odd", {"HTTP/1.1 2000 Odd"}, "", -1},
      {"garbage first line", "Hello there\r\nX: 1\r\n\r\n", 0, "", {"Hello there", "X: 1"}, "", -1},
      {"status not a number", "HTTP/1.1 2x0 Bad\r\n\r\n", 0, "Bad", {"HTTP/1.1 2x0 Bad"}, "", -1},
      {"bare line feeds, CR inside kept", "HTTP/1.1 200 OK\nX-A: a\rb\n\n", 200, "OK",
       {"HTTP/1.1 200 OK", "X-A: a\rb"}, "", -1},
      {"NUL kept in the line", QByteArray("HTTP/1.1 200 OK\r\n") + QByteArray(nulLine.data(), 10) + "\r\n\r\n",
       200, "OK", {"HTTP/1.1 200 OK", nulLine}, "", -1},
      {"line without colon", "HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n", 200, "OK",
       {"HTTP/1.1 200 OK", "No colon here"}, "", -1},
      {"header line over 100 KB", QByteArray("HTTP/1.1 200 OK\r\n") + QByteArray::fromStdString(bigLine) + "\r\n\r\n",
       200, "OK", {"HTTP/1.1 200 OK", bigLine}, "", -1},
      {"content type lower case, length 64-bit",
       "HTTP/1.1 200 OK\r\ncontent-TYPE:  Text/HTML; Charset=UTF-8 \r\nContent-Length: 12345678901\r\n\r\n",
       200, "OK", {"HTTP/1.1 200 OK", "content-TYPE:  Text/HTML; Charset=UTF-8 ", "Content-Length: 12345678901"},
       "text/html; charset=utf-8", 12345678901},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: nope\r\n\r\n", 200, "OK",
       {"HTTP/1.1 200 OK", "Content-Length: nope"}, "", -1},
      {"closed after the status line", "HTTP/1.1 200 OK\r\nX-Cut: par", 200, "OK",
       {"HTTP/1.1 200 OK", "X-Cut: par"}, "", -1},
      {"an interim answer before the final one",
       "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", 200, "OK",
       {"HTTP/1.1 200 OK", "Content-Length: 3"}, "", 3},
      {"closed after an interim answer", "HTTP/1.1 100 Continue\r\n\r\n", 0,
       "HTTP no status code (connection closed prematurely)", {}, "", -1},
  };
  FixtureServer server;
  for (size_t i = 0; i < cases.size(); ++i)
    server.route(QByteArray("/") + QByteArray::number(static_cast<int>(i)), ScriptedResponse::send(cases[i].response));
  ASSERT_TRUE(server.start());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Request request(server.url("/" + std::to_string(i)));
    ASSERT_TRUE(request.run());
    EXPECT_EQ(request.client.statusCode(), c.status);
    EXPECT_EQ(request.client.reasonPhrase(), c.reason);
    EXPECT_EQ(request.client.receivedHeader(), c.header);
    EXPECT_EQ(request.client.contentType(), c.contentType);
    EXPECT_EQ(request.client.contentLength(), c.contentLength);
    EXPECT_EQ(request.client.state(), HttpState::httpReady);
    EXPECT_EQ(request.events.doneCount, 1);
  }
}

TEST(HttpClientResponse, EventsComeInOrderAndTheLineIsReadableDuringItsEvent) {
  FixtureServer server;
  server.route("/", ScriptedResponse::sendKeepOpen("HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\n"));
  ASSERT_TRUE(server.start());
  Request request(server.url("/"));
  ASSERT_TRUE(request.run());
  const std::vector<std::string> expected = {
      "state httpNotConnected", "state httpDnsLookup", "state httpDnsLookupDone",
      "state httpConnected",    "state httpWaitingHeader", "line HTTP/1.1 302 Found",
      "line Location: /b",      "end", "state httpReady", "done"};
  EXPECT_EQ(request.events.log, expected);
}

TEST(HttpClientResponse, ReadsNoBodyAndEndsByItselfWhenNobodyAborts) {
  const qint64 body = 32 * 1024 * 1024;
  for (bool head : {false, true}) {
    for (bool abortAtEnd : {true, false}) {
      SCOPED_TRACE(std::string(head ? "HEAD" : "GET") + (abortAtEnd ? ", aborted" : ", not aborted"));
      FixtureServer server;
      server.route("/big", ScriptedResponse::sendLargeBody(
                               "HTTP/1.1 200 OK\r\nContent-Length: 33554432\r\n\r\n", body));
      ASSERT_TRUE(server.start());
      Request request(server.url("/big"));
      request.events.abortAtHeaderEnd = abortAtEnd;
      ASSERT_TRUE(request.run(head));
      EXPECT_EQ(request.client.contentLength(), body);
      EXPECT_EQ(request.events.log.back(), "done");
      ASSERT_TRUE(waitFor([&] { return !server.requests().empty() && server.requests()[0].ended; }));
      // A reader of the body would have taken all 32 MiB; the system's buffers
      // hold a few hundred KiB at most.
      EXPECT_LT(server.requests()[0].bodyBytesBeyondFirstChunk, 512 * 1024);
    }
  }
}

TEST(HttpClientResponse, HeaderThatNeverEndsStopsAtTheCap) {
  FixtureServer server;
  server.route("/endless-line", ScriptedResponse::sendLargeBody("HTTP/1.1 200 OK\r\nX-Endless: ", 64 * 1024 * 1024));
  server.route("/long-status", ScriptedResponse::sendLargeBody("HTTP/1.1 200 ", 4 * 1024 * 1024));
  QByteArray manyLines = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 100000; ++i) manyLines += "a:\r\n";
  server.route("/many-lines", ScriptedResponse::send(manyLines + "\r\n"));
  ASSERT_TRUE(server.start());

  Request endless(server.url("/endless-line"));
  ASSERT_TRUE(endless.run());
  EXPECT_EQ(endless.client.statusCode(), 200);
  // The unfinished line keeps what came up to the cap, as at a close.
  ASSERT_EQ(endless.client.receivedHeader().size(), 2u);
  EXPECT_EQ(endless.client.receivedHeader()[1].rfind("X-Endless: ", 0), 0u);
  EXPECT_EQ(endless.client.receivedHeader()[1].size(), size_t(HttpClient::kMaxHeaderBytes) - 17);
  EXPECT_FALSE(endless.events.saw("end"));
  EXPECT_EQ(endless.events.doneCount, 1);

  Request longStatus(server.url("/long-status"));
  ASSERT_TRUE(longStatus.run());
  EXPECT_EQ(longStatus.client.statusCode(), 200);
  const std::string& reason = longStatus.client.reasonPhrase();
  EXPECT_EQ(reason.size(), size_t(HttpClient::kMaxHeaderBytes) - 13);
  EXPECT_EQ(reason.find_first_not_of(reason[0]), std::string::npos);
  EXPECT_EQ(longStatus.client.receivedHeader().size(), 1u);
  EXPECT_EQ(longStatus.events.doneCount, 1);

  Request many(server.url("/many-lines"));
  ASSERT_TRUE(many.run());
  EXPECT_EQ(many.client.receivedHeader().size(), HttpClient::kMaxHeaderLines);
  EXPECT_FALSE(many.events.saw("end"));
  EXPECT_EQ(many.events.doneCount, 1);
}

TEST(HttpClientFailure, ReportsEachFailureWithItsStatusAndReason) {
  FixtureServer server;
  server.route("/close", ScriptedResponse::close());
  ASSERT_TRUE(server.start());
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress(QHostAddress::LocalHost), 0));
  const std::string refusedPort = std::to_string(closed.serverPort());
  closed.close();
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    int status;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1:" + port + "/", 501, "Protocol \"ftp\" not implemented"},
      {"FTP://127.0.0.1:" + port + "/", 501, "Protocol \"FTP\" not implemented"},
      {"file:///etc/passwd", 501, "Protocol \"file\" not implemented"},
      {"mailto:x", 501, "Protocol \"mailto\" not implemented"},
      {"http://127.0.0.1:" + port + "/close", 0, "HTTP no status code (connection closed prematurely)"},
      {"http://127.0.0.1:" + refusedPort + "/", 404, "Connection refused (Error #111)"},
      {"http://127.0.0.1:99999/", 404, "Invalid port number: 99999"},
      {"http:///nohost", 404, "Host name is empty"},
      {"http://exa mple.com/", 404, "Invalid host name: exa mple.com"},
  };
  for (const Case& c : cases) {
    Request request(c.url);
    ASSERT_TRUE(request.run()) << c.url;
    EXPECT_EQ(request.client.statusCode(), c.status) << c.url;
    // A refused connection may fail inside the connect call or just after it.
    std::string reason = request.client.reasonPhrase();
    if (reason.rfind("can't connect: ", 0) == 0) reason.erase(0, 15);
    EXPECT_EQ(reason, c.reason) << c.url;
    EXPECT_EQ(request.events.doneCount, 1) << c.url;
    EXPECT_EQ(request.client.state(), HttpState::httpReady) << c.url;
  }
  EXPECT_EQ(server.acceptedConnections(), 1);  // only the /close request connected
}

TEST(HttpClientFailure, AServerResettingAtOnceGivesOneResultWhateverTheTiming) {
  // The server's reset may reach the client before its connect is seen to
  // finish, while it writes (its hello), or after: each request here meets
  // one of those by chance, so a result that hangs on the timing shows.
  struct Case {
    const char* name;
    QByteArray answer;  // sent right before the reset
    std::string scheme;
    std::string outcome;  // status and reason
  };
  const std::vector<Case> cases = {
      {"nothing sent", "", "http", "404 Connection reset by peer (Error #104)"},
      {"nothing sent, over TLS", "", "https", "404 Connection reset by peer (Error #104)"},
      // What the server said before it went tells more than the reset.
      {"an answer sent first", "HTTP/1.1 503 Busy\r\n\r\n", "http", "503 Busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResettingServer server(c.answer);
    ASSERT_TRUE(server.started());
    std::map<std::string, int> outcomes;
    for (int i = 0; i < 100; ++i) {
      Request request(server.url(c.scheme));
      ASSERT_TRUE(request.run());
      ++outcomes[std::to_string(request.client.statusCode()) + " " + request.client.reasonPhrase()];
    }
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{c.outcome, 100}}));
  }
}

TEST(HttpClientTls, VerifiesTheServerAgainstTrustedAuthoritiesAndTheUrlsHost) {
  TestCa ca;
  ScriptedNames names;
  names.dns.add("other.test", {{QHostAddress("127.0.0.1")}});
  struct Case {
    const char* name;
    bool selfSigned;
    std::string host;
    bool succeeds;
    bool expired = false;
  };
  const std::vector<Case> cases = {
      {"test CA, name", false, "localhost", true},
      {"test CA, address", false, "127.0.0.1", true},
      {"test CA, name not on the certificate", false, "other.test", false},
      {"self-signed", true, "localhost", false},
      {"test CA, expired", false, "localhost", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    server.useTls(c.selfSigned ? selfSignedIdentity()
                                : ca.issueServerIdentity("localhost", "DNS:localhost,IP:127.0.0.1", c.expired));
    // A line far larger than the client's read buffer must come through TLS too.
    server.route("/s", ScriptedResponse::send(QByteArray("HTTP/1.1 200 Secure\r\nX-Big: ") +
                                              QByteArray(150 * 1024, 'b') + "\r\n\r\n"));
    ASSERT_TRUE(server.start());
    Request request(server.url("/s", c.host));
    request.ssl.addCaCertificates({ca.certificate()});
    ASSERT_TRUE(request.run());
    if (c.succeeds) {
      EXPECT_EQ(request.client.statusCode(), 200);
      EXPECT_EQ(request.client.reasonPhrase(), "Secure");
      EXPECT_EQ(request.client.protocol(), "https");
      ASSERT_EQ(request.client.receivedHeader().size(), 2u);
      EXPECT_EQ(request.client.receivedHeader()[1].size(), 7u + 150 * 1024);
    } else {
      EXPECT_EQ(request.client.statusCode(), 404);
      EXPECT_EQ(request.client.reasonPhrase().rfind("SSL handshake failed - ", 0), 0u)
          << request.client.reasonPhrase();
      EXPECT_GT(request.client.reasonPhrase().size(), 23u);
      EXPECT_TRUE(server.requests().empty());
    }
  }
}

TEST(HttpClientTls, AKeptSessionServesOnlyItsOwnHostAndEveryConnectionIsVerified) {
  TestCa ca;
  ScriptedNames names;
  names.dns.add("other.test", {{QHostAddress("127.0.0.1")}});
  FixtureServer server;
  server.useTls(ca.issueServerIdentity());
  server.setDefaultResponse(ScriptedResponse::send(kOk));
  ASSERT_TRUE(server.start());
  SslContext ssl;
  ssl.addCaCertificates({ca.certificate()});
  const std::vector<std::pair<std::string, bool>> steps = {
      {"localhost", true}, {"localhost", true}, {"other.test", false}, {"localhost", true}};
  for (const auto& [host, succeeds] : steps) {
    SCOPED_TRACE(host);
    Recorder events;
    HttpClient client(nullptr, ssl, events);
    client.setUrl(server.url("/", host));
    client.getAsync();
    ASSERT_TRUE(waitFor([&] { return events.doneCount > 0; }, 20000));
    EXPECT_EQ(client.statusCode(), succeeds ? 200 : 404) << client.reasonPhrase();
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpClientTls, LaterConnectionsToAHostResumeItsSessionThoughEachBodyIsAbandoned) {
  TestCa ca;
  // A body follows the header, and every connection ends without waiting
  // for the server's goodbye, as in a scan.
  const QByteArray response = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + QByteArray(5000, 'x');
  struct Case {
    const char* name;
    int maxVersion;
    bool resume;
    int resumed;  // of the four requests
  };
  const std::vector<Case> cases = {
      {"TLS 1.2", TLS1_2_VERSION, true, 3},
      {"TLS 1.3", TLS1_3_VERSION, true, 3},
      {"TLS 1.3, resumption off", TLS1_3_VERSION, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResumingTlsServer server(ca.issueServerIdentity(), c.maxVersion, response);
    ASSERT_TRUE(server.started());
    SslContext ssl;
    ssl.addCaCertificates({ca.certificate()});
    ssl.setResumeSessions(c.resume);
    for (int i = 0; i < 4; ++i) {
      Recorder events;
      HttpClient client(nullptr, ssl, events);
      client.setUrl("https://localhost:" + std::to_string(server.port()) + "/" + std::to_string(i));
      client.getAsync();
      ASSERT_TRUE(waitFor([&] { return events.doneCount > 0; }, 20000));
      EXPECT_EQ(client.statusCode(), 200) << client.reasonPhrase();
    }
    ASSERT_TRUE(waitFor([&] { return server.requests() == 4; }));
    EXPECT_EQ(server.resumed(), c.resumed);
  }
}

TEST(HttpClientTls, SessionsAreKeptForABoundedNumberOfHostsOldestForgottenFirst) {
  TestCa ca;
  ResumingTlsServer server(ca.issueServerIdentity(), TLS1_3_VERSION, "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_TRUE(server.started());
  // Two hosts on one server: by name and by address.
  const std::vector<std::string> hosts = {"localhost", "127.0.0.1", "localhost"};
  for (const auto& [maxHosts, resumed] : std::vector<std::pair<size_t, int>>{{1, 0}, {2, 1}}) {
    SCOPED_TRACE(maxHosts);
    const int before = server.resumed();
    SslContext ssl(maxHosts);
    ssl.addCaCertificates({ca.certificate()});
    for (const std::string& host : hosts) {
      Recorder events;
      HttpClient client(nullptr, ssl, events);
      client.setUrl("https://" + host + ":" + std::to_string(server.port()) + "/");
      client.getAsync();
      ASSERT_TRUE(waitFor([&] { return events.doneCount > 0; }, 20000));
      EXPECT_EQ(client.statusCode(), 200) << client.reasonPhrase();
    }
    EXPECT_EQ(server.resumed() - before, resumed);
  }
}

TEST(HttpClientTls, AServerRequiringAClientCertificateIsSaidToHaveAskedForOne) {
  // No certificate is ever sent. With TLS 1.2 the server refuses during the
  // handshake; with TLS 1.3 after the client has finished its side of it, in
  // place of the response, while our request is on its way.
  using Mode = ResumingTlsServer::ClientCertificate;
  TestCa ca;
  struct Case {
    const char* name;
    int maxVersion;
    Mode mode;
    std::string alert;  // OpenSSL's text of the server's alert; empty: the server answers
  };
  const std::vector<Case> cases = {
      {"TLS 1.2, required", TLS1_2_VERSION, Mode::Required, "sslv3 alert handshake failure"},
      {"TLS 1.3, required", TLS1_3_VERSION, Mode::Required, "tlsv13 alert certificate required"},
      {"TLS 1.3, asked for but not required", TLS1_3_VERSION, Mode::Asked, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResumingTlsServer server(ca.issueServerIdentity(), c.maxVersion, kOk, c.mode);
    ASSERT_TRUE(server.started());
    // A resumed handshake would not ask again.
    SslContext ssl;
    ssl.addCaCertificates({ca.certificate()});
    ssl.setResumeSessions(false);
    // The alert and the server's close race our request: the same each time.
    for (int i = 0; i < 10; ++i) {
      Recorder events;
      HttpClient client(nullptr, ssl, events);
      client.setUrl("https://localhost:" + std::to_string(server.port()) + "/");
      client.getAsync();
      ASSERT_TRUE(waitFor([&] { return events.doneCount > 0; }, 20000));
      const std::string& reason = client.reasonPhrase();
      if (c.alert.empty()) {
        EXPECT_EQ(client.statusCode(), 200) << reason;
        continue;
      }
      EXPECT_EQ(client.statusCode(), 404);
      EXPECT_EQ(reason.rfind("SSL handshake failed - the server asked for a client certificate: error:", 0), 0u)
          << reason;
      EXPECT_NE(reason.find(c.alert), std::string::npos) << reason;
    }
  }
}

TEST(HttpClientTls, AHostNameWithATrailingDotIsCheckedAndNamedWithoutIt) {
  TestCa ca;
  ScriptedNames names;
  names.dns.add("ok.test", {{QHostAddress("127.0.0.1")}});
  ResumingTlsServer server(ca.issueServerIdentity("ok.test", "DNS:ok.test"), TLS1_3_VERSION, kOk);
  ASSERT_TRUE(server.started());
  const std::string port = std::to_string(server.port());
  for (const std::string host : {"ok.test.", "ok.test"}) {
    SCOPED_TRACE(host);
    Request request("https://" + host + ":" + port + "/");
    request.ssl.addCaCertificates({ca.certificate()});
    ASSERT_TRUE(request.run());
    EXPECT_EQ(request.client.statusCode(), 200) << request.client.reasonPhrase();
    EXPECT_EQ(request.client.hostName(), host);
    EXPECT_EQ(server.lastServerName(), "ok.test");
    // The request names the host as the URL does.
    EXPECT_NE(server.lastRequest().indexOf(QByteArray::fromStdString("\r\nHost: " + host + ":" + port + "\r\n")), -1)
        << server.lastRequest().toStdString();
  }
}

TEST(HttpClientTls, WithoutTheTestCaTheSystemAuthoritiesDoNotTrustIt) {
  TestCa ca;
  FixtureServer server;
  server.useTls(ca.issueServerIdentity());
  ASSERT_TRUE(server.start());
  Request request(server.url("/", "localhost"));
  ASSERT_TRUE(request.run());
  EXPECT_EQ(request.client.statusCode(), 404);
  EXPECT_EQ(request.client.reasonPhrase().rfind("SSL handshake failed - ", 0), 0u);
}

TEST(HttpClientTls, AServerFloodingTheHandshakeHoldsUpNoOtherRequest) {
  // Endless handshake records of empty HelloRequests, which OpenSSL skips one
  // after the other. The server stops at the cap only so that a client which
  // never lets go fails this test instead of hanging it.
  constexpr qint64 kCap = 1024LL * 1024 * 1024;
  HelloFloodServer flood(kCap);
  ASSERT_TRUE(flood.started());
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::send(kOk));
  ASSERT_TRUE(server.start());

  Request hostile(flood.url("/flood"));
  hostile.client.getAsync();
  ASSERT_TRUE(waitFor([&] { return flood.bytesSent() > 4 * 1024 * 1024; }, 60000));
  // While the flood goes on, another request runs from start to end...
  Request other(server.url("/"));
  ASSERT_TRUE(other.run());
  EXPECT_EQ(other.client.statusCode(), 200);
  EXPECT_EQ(flood.flooding(), 1) << flood.bytesSent() << " bytes sent";
  // ... and the flooded one is still in its handshake, until cut off as the
  // scan's watchdog does.
  EXPECT_EQ(hostile.events.doneCount, 0);
  EXPECT_EQ(hostile.client.state(), HttpState::httpDnsLookupDone);
  hostile.client.abort();
  EXPECT_EQ(hostile.events.doneCount, 1);
  EXPECT_EQ(hostile.client.statusCode(), 0);
  EXPECT_TRUE(waitFor([&] { return flood.flooding() == 0; }));
}

TEST(HttpClientLookup, ReachesAHostWithBothFamiliesOverIPv4AndReportsUnknownNames) {
  ScriptedNames names;
  names.dns.add("both.test", {{QHostAddress("::1"), QHostAddress("127.0.0.1")}, 300});
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::send(kOk));
  ASSERT_TRUE(server.start());

  Request found(server.url("/x", "both.test"));
  std::vector<HttpState> states;
  found.events.whenStateChanges = [&](HttpClient& client) { states.push_back(client.state()); };
  ASSERT_TRUE(found.run());
  EXPECT_EQ(found.client.statusCode(), 200);
  EXPECT_EQ(found.client.hostName(), "both.test");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].bytes.indexOf("Host: both.test:"), -1);

  Request unknown("http://nowhere.test/");
  ASSERT_TRUE(unknown.run());
  EXPECT_EQ(unknown.client.statusCode(), 404);
  EXPECT_EQ(unknown.client.reasonPhrase(), "can't resolve hostname to IP address");
  EXPECT_TRUE(unknown.events.saw("state httpDnsLookupDone"));
}

// Aborts the client once it is in state, and checks that request done came
// from inside abort() and left the client idle.
void expectAbortReturnsDone(Request& request, HttpState state) {
  request.client.getAsync();
  ASSERT_TRUE(waitFor([&] { return request.client.state() == state; }));
  runEventLoopFor(100);  // let the lookup or the connection get under way
  ASSERT_EQ(request.client.state(), state);
  ASSERT_EQ(request.events.doneCount, 0);
  QElapsedTimer timer;
  timer.start();
  request.client.abort();
  EXPECT_EQ(request.events.doneCount, 1);  // raised inside abort
  EXPECT_EQ(request.client.state(), HttpState::httpReady);
  EXPECT_LT(timer.elapsed(), 1000);
  runEventLoopFor(50);
  EXPECT_EQ(request.events.doneCount, 1);  // and only once
  EXPECT_EQ(request.client.statusCode(), 0);
}

TEST(HttpClientAbort, DuringLookupReturnsAtOnceWithRequestDone) {
  ScriptedNames names;
  names.dns.add("silent.test", {{}, 0, true});
  Request request("http://silent.test/");
  expectAbortReturnsDone(request, HttpState::httpDnsLookup);
  EXPECT_GE(names.dns.queryCount("silent.test"), 1);
  EXPECT_EQ(HostResolver::shared().pendingCount(), 0);
}

TEST(HttpClientAbort, DuringConnectReturnsAtOnceWithRequestDone) {
  // A plain server never answers the TLS hello: the connection stays in its
  // handshake.
  FixtureServer server;
  ASSERT_TRUE(server.start());
  Request request("https://127.0.0.1:" + std::to_string(server.port()) + "/");
  expectAbortReturnsDone(request, HttpState::httpDnsLookupDone);
}

TEST(HttpClientAbort, KeepsTheFieldsThatCameWhole) {
  FixtureServer server;
  server.route("/", ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Type: Text/HTML\r\nContent-Length: 5\r\n"));
  ASSERT_TRUE(server.start());
  Request request(server.url("/"));
  request.client.getAsync();
  ASSERT_TRUE(waitFor([&] { return request.client.receivedHeader().size() == 3; }));
  request.client.abort();
  EXPECT_EQ(request.events.doneCount, 1);
  EXPECT_EQ(request.client.statusCode(), 200);
  EXPECT_EQ(request.client.contentType(), "text/html");
  EXPECT_EQ(request.client.contentLength(), 5);
}

TEST(HttpClientAbort, OnAnIdleClientDoesNothing) {
  Request request("http://127.0.0.1:1/");
  request.client.abort();
  EXPECT_EQ(request.events.doneCount, 0);
  EXPECT_TRUE(request.events.log.empty());
}

TEST(HttpClientRelease, InsideRequestDoneTheSlotStartsItsNextClient) {
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::send(kOk));
  ASSERT_TRUE(server.start());
  SslContext ssl;
  Recorder events;
  QObject owner;
  QPointer<HttpClient> current = new HttpClient(&owner, ssl, events);
  std::vector<QPointer<HttpClient>> released;
  int started = 1;
  // As a slot does: release the finished client and start the next request
  // from inside the finished client's own request done.
  events.whenDone = [&](HttpClient& finished) {
    EXPECT_EQ(&finished, current.data());
    finished.release();
    released.push_back(&finished);
    if (started == 5) return;
    ++started;
    current = new HttpClient(&owner, ssl, events);
    current->setUrl(server.url("/" + std::to_string(started)));
    current->getAsync();
  };
  current->setUrl(server.url("/1"));
  current->getAsync();
  ASSERT_TRUE(waitFor([&] { return events.doneCount == 5; }));
  EXPECT_EQ(server.requests().size(), 5u);
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(released.begin(), released.end(), [](auto& p) { return p.isNull(); });
  }));
}

TEST(HttpClientRelease, AbortFromHeaderEndThenReleaseInRequestDone) {
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::sendKeepOpen(kOk));
  ASSERT_TRUE(server.start());
  SslContext ssl;
  Recorder events;
  QPointer<HttpClient> client = new HttpClient(nullptr, ssl, events);
  events.whenDone = [&](HttpClient& finished) {
    finished.release();
    EXPECT_FALSE(client.isNull());  // still there until the event loop runs
  };
  client->setUrl(server.url("/"));
  client->getAsync();
  ASSERT_TRUE(waitFor([&] { return client.isNull(); }));
  EXPECT_EQ(events.doneCount, 1);
}

// One client making requests one after another, as a slot does.
struct Slot {
  SslContext ssl;
  Recorder events;
  HttpClient client{nullptr, ssl, events};

  explicit Slot(bool keep = true) {
    client.setKeepConnection(keep);
    client.setUserAgent("Trelvo v1.3");
  }
  // Runs one request and waits (bounded) for its request done; the log then
  // holds that request's events alone.
  bool run(const std::string& url, bool head = false) {
    events.log.clear();
    const int before = events.doneCount;
    client.setUrl(url);
    head ? client.headAsync() : client.getAsync();
    return waitFor([&] { return events.doneCount > before; }, 20000);
  }
  std::string outcome() const { return std::to_string(client.statusCode()) + " " + client.reasonPhrase(); }
};

QByteArray chunkedAnswer(const QByteArray& chunks) {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

// Two chunks of size bytes each (at most 0xffff), then the last chunk.
QByteArray twoChunks(int size) {
  const QByteArray hex = QByteArray::number(size, 16);
  const QByteArray chunk = hex + "\r\n" + QByteArray(size, 'c') + "\r\n";
  return chunk + chunk + "0\r\n\r\n";
}

TEST(HttpClientKeep, ResponsesWhoseEndIsKnownShareOneConnection) {
  TestCa ca;
  const QByteArray limit(static_cast<qsizetype>(BodyDrain::kMaxBytes), 'x');
  struct Case {
    const char* name;
    QByteArray response;
    bool head;
    int status;
  };
  const std::vector<Case> cases = {
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", true, 200},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", false, 204},
      {"304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 40\r\n\r\n", false, 304},
      {"a redirect, no body", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", false, 301},
      {"a small body", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false, 404},
      {"a body at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n" + limit, false, 200},
      {"chunked", chunkedAnswer("4\r\nabcd\r\n0\r\nX-Trailer: t\r\n\r\n"), false, 200},
      {"chunked, up to the limit", chunkedAnswer(twoChunks(BodyDrain::kMaxBytes / 2)), false, 200},
  };
  for (bool tls : {false, true}) {
    for (const Case& c : cases) {
      std::map<bool, std::vector<std::string>> sent;  // the request bytes, by keep, the port left out
      for (bool keep : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (tls ? ", TLS" : "") + (keep ? ", kept" : ", not kept"));
        FixtureServer server;
        if (tls) server.useTls(ca.issueServerIdentity());
        server.setDefaultResponse(ScriptedResponse::sendKeepOpen(c.response));
        ASSERT_TRUE(server.start());
        Slot slot(keep);
        slot.ssl.addCaCertificates({ca.certificate()});
        for (int i = 0; i < 3; ++i) {
          ASSERT_TRUE(slot.run(server.url("/" + std::to_string(i), "localhost"), c.head));
          EXPECT_EQ(slot.client.statusCode(), c.status) << slot.client.reasonPhrase();
          EXPECT_EQ(slot.client.receivedHeader().front(), c.response.left(c.response.indexOf('\r')).toStdString());
          EXPECT_EQ(slot.client.reusedConnection(), keep && i > 0);
        }
        EXPECT_EQ(slot.client.hasIdleConnection(), keep);
        ASSERT_TRUE(waitFor([&] { return server.requests().size() == 3; }));
        EXPECT_EQ(server.acceptedConnections(), keep ? 1 : 3);
        const QByteArray port = ":" + QByteArray::number(server.port()) + "\r\n";
        for (const ReceivedRequest& request : server.requests())
          sent[keep].push_back(QByteArray(request.bytes).replace(port, ":port\r\n").toStdString());
      }
      // Keeping changes nothing in what is sent.
      EXPECT_EQ(sent[true], sent[false]) << c.name;
    }
  }
}

TEST(HttpClientKeep, AResponseThatLeavesItsConnectionInDoubtClosesIt) {
  struct Case {
    const char* name;
    QByteArray response;
    std::string version = "1.1";
  };
  const QByteArray overLimit(static_cast<qsizetype>(BodyDrain::kMaxBytes) + 1, 'x');
  const std::vector<Case> cases = {
      {"a body over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n" + overLimit},
      {"a chunked body over the limit", chunkedAnswer(twoChunks(BodyDrain::kMaxBytes / 2 + 1))},
      {"a malformed chunk", chunkedAnswer("4\r\nabcdef\r\n0\r\n\r\n")},
      {"no length: the body ends with the connection", "HTTP/1.1 200 OK\r\n\r\nand so on"},
      {"bytes beyond the body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n\r\n"},
      {"Connection: close", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"an HTTP/1.0 answer", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
      {"an HTTP/1.0 request", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    server.setDefaultResponse(ScriptedResponse::sendKeepOpen(c.response));
    ASSERT_TRUE(server.start());
    Slot slot;
    slot.client.setRequestVersion(c.version);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(slot.run(server.url("/" + std::to_string(i))));
      EXPECT_EQ(slot.client.statusCode(), 200) << slot.client.reasonPhrase();
      EXPECT_FALSE(slot.client.reusedConnection());
    }
    EXPECT_FALSE(slot.client.hasIdleConnection());
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 2 && server.requests()[1].ended; }));
    EXPECT_EQ(server.acceptedConnections(), 2);
  }
}

TEST(HttpClientKeep, HeaderEndComesBeforeTheBodyIsReadAndAKeptConnectionNeedsNoLookup) {
  FixtureServer server;
  // More than one read's worth of body.
  const QByteArray body(static_cast<qsizetype>(BodyDrain::kMaxBytes), 'x');
  server.setDefaultResponse(ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n" + body));
  ASSERT_TRUE(server.start());
  Slot slot;
  const std::vector<std::string> answer = {"line HTTP/1.1 200 OK", "line Content-Length: 65536", "end",
                                           "state httpWaitingBody", "state httpReady", "done"};
  std::vector<std::string> expected = {"state httpNotConnected", "state httpDnsLookup", "state httpDnsLookupDone",
                                       "state httpConnected", "state httpWaitingHeader"};
  expected.insert(expected.end(), answer.begin(), answer.end());
  ASSERT_TRUE(slot.run(server.url("/a")));
  EXPECT_EQ(slot.events.log, expected);
  EXPECT_EQ(slot.client.receivedHeader(), (std::vector<std::string>{"HTTP/1.1 200 OK", "Content-Length: 65536"}));
  EXPECT_FALSE(slot.client.reusedConnection());

  expected = {"state httpNotConnected", "state httpConnected", "state httpWaitingHeader"};
  expected.insert(expected.end(), answer.begin(), answer.end());
  ASSERT_TRUE(slot.run(server.url("/b")));
  EXPECT_EQ(slot.events.log, expected);
  EXPECT_TRUE(slot.client.reusedConnection());
  EXPECT_EQ(server.acceptedConnections(), 1);
}

TEST(HttpClientKeep, AbortWhileTheBodyIsReadClosesTheConnectionAndKeepsTheHeader) {
  FixtureServer server;
  server.route("/a", ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nthe rest never comes"));
  server.setDefaultResponse(ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(server.start());
  Slot slot;
  slot.client.setUrl(server.url("/a"));
  slot.client.getAsync();
  ASSERT_TRUE(waitFor([&] { return slot.client.state() == HttpState::httpWaitingBody; }));
  slot.client.abort();
  EXPECT_EQ(slot.events.doneCount, 1);
  EXPECT_EQ(slot.outcome(), "200 OK");
  EXPECT_FALSE(slot.client.hasIdleConnection());
  ASSERT_TRUE(waitFor([&] { return server.requests()[0].ended; }));
  ASSERT_TRUE(slot.run(server.url("/b")));
  EXPECT_EQ(server.acceptedConnections(), 2);
}

TEST(HttpClientKeep, AKeptConnectionTheServerHasClosedGetsTheRequestOnceMoreOnANewOne) {
  TestCa ca;
  struct Case {
    const char* name;
    bool tls;
    bool reset;
    bool asTheRequestCame;  // else while the connection was idle
  };
  const std::vector<Case> cases = {
      {"closed as the request came", false, false, true},
      {"reset as the request came", false, true, true},
      {"closed while idle", false, false, false},
      {"reset while idle", false, true, false},
      {"TLS, closed as the request came", true, false, true},
      {"TLS, closed while idle", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    if (c.tls) server.useTls(ca.issueServerIdentity());
    server.setDefaultResponse(ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    server.setCloseWithReset(c.reset);
    if (c.asTheRequestCame) server.closeAfterRequests(1);
    ASSERT_TRUE(server.start());
    Slot slot;
    slot.ssl.addCaCertificates({ca.certificate()});
    ASSERT_TRUE(slot.run(server.url("/a", "localhost")));
    EXPECT_EQ(slot.outcome(), "200 OK");
    ASSERT_TRUE(slot.client.hasIdleConnection());
    if (!c.asTheRequestCame) {
      server.closeOpenConnections();
      ASSERT_TRUE(waitFor([&] { return server.requests()[0].ended; }));
    }
    runEventLoopFor(20);  // the close on its way

    ASSERT_TRUE(slot.run(server.url("/b", "localhost")));
    EXPECT_EQ(slot.outcome(), "200 OK");
    EXPECT_FALSE(slot.client.reusedConnection());
    EXPECT_EQ(server.acceptedConnections(), 2);
    const std::vector<std::string> answer = {"state httpConnected", "state httpWaitingHeader",
                                             "line HTTP/1.1 200 OK", "line Content-Length: 2",
                                             "end", "state httpReady", "done"};
    std::vector<std::string> expected, targets;
    if (c.asTheRequestCame) {
      // Sent on the kept connection, then again on a new one: the states show it.
      expected = {"state httpNotConnected", "state httpConnected", "state httpWaitingHeader",
                  "state httpDnsLookupDone"};
      targets = {"/a@0", "/b@0", "/b@1"};
    } else {
      // Seen closed before anything was sent: a new connection from the start.
      expected = {"state httpNotConnected", "state httpDnsLookup", "state httpDnsLookupDone"};
      targets = {"/a@0", "/b@1"};
    }
    expected.insert(expected.end(), answer.begin(), answer.end());
    EXPECT_EQ(slot.events.log, expected);
    EXPECT_EQ(server.targetsByConnection(), targets);
  }
}

TEST(HttpClientKeep, NothingElseIsSentAgain) {
  struct Case {
    const char* name;
    ScriptedResponse answer;  // to the request on the kept connection, and to any after it
    bool reset;
    std::vector<std::string> targets;
    std::string outcome;  // empty: what a request on a new connection gives
  };
  const std::vector<Case> cases = {
      {"the new connection is closed too", ScriptedResponse::close(), false, {"/a@0", "/b@0", "/b@1"},
       "0 HTTP no status code (connection closed prematurely)"},
      {"the new connection is reset too", ScriptedResponse::close(), true, {"/a@0", "/b@0", "/b@1"},
       "404 Connection reset by peer (Error #104)"},
      {"a byte of the answer came", ScriptedResponse::send("H"), false, {"/a@0", "/b@0"}, ""},
      {"the status line came", ScriptedResponse::send("HTTP/1.1 503 Busy\r\n"), false, {"/a@0", "/b@0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    server.route("/a", ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    server.route("/b", c.answer);
    server.setCloseWithReset(c.reset);
    ASSERT_TRUE(server.start());
    Slot slot;
    ASSERT_TRUE(slot.run(server.url("/a")));
    ASSERT_TRUE(slot.run(server.url("/b")));
    EXPECT_EQ(slot.events.doneCount, 2);
    EXPECT_EQ(server.targetsByConnection(), c.targets);
    std::string expected = c.outcome;
    if (c.outcome.empty()) {
      Slot fresh(false);
      ASSERT_TRUE(fresh.run(server.url("/b")));
      expected = fresh.outcome();
    }
    EXPECT_EQ(slot.outcome(), expected);
  }
}

TEST(HttpClientKeep, TheKeptConnectionClosesAfterItsLimitOrOnDemandAndStaysForItsOrigin) {
  enum class Way { IdleLimit, OnDemand, AnotherOrigin };
  for (Way way : {Way::IdleLimit, Way::OnDemand, Way::AnotherOrigin}) {
    SCOPED_TRACE(static_cast<int>(way));
    FixtureServer server;
    server.setDefaultResponse(ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(server.start());
    ManualClock clock;
    ConnectionPool pool(clock);
    SslContext ssl;
    Recorder events;
    HttpClient client(nullptr, ssl, events, &pool);
    client.setKeepConnection(true);
    pool.setIdleLimit(std::chrono::milliseconds(5000));
    auto run = [&](const std::string& url) {
      const int before = events.doneCount;
      client.setUrl(url);
      client.getAsync();
      return waitFor([&] { return events.doneCount > before; }, 20000);
    };
    ASSERT_TRUE(run(server.url("/a")));
    ASSERT_EQ(pool.keptCount(), 1u);
    clock.advance(4999);
    runEventLoopFor(20);
    EXPECT_FALSE(server.requests()[0].ended);
    switch (way) {
      case Way::IdleLimit:
        clock.advance(1);
        break;
      case Way::OnDemand:
        client.closeIdleConnection();
        break;
      case Way::AnotherOrigin:
        // A request elsewhere leaves the first origin's connection for its
        // next request, whichever client makes it.
        ASSERT_TRUE(run(server.url("/b", "localhost")));
        EXPECT_EQ(pool.keptCount(), 2u);
        EXPECT_EQ(pool.keptCount(*originKey(server.url("/a"))), 1u);
        runEventLoopFor(20);
        EXPECT_FALSE(server.requests()[0].ended);
        clock.advance(1);  // the first one's limit
        EXPECT_EQ(pool.keptCount(), 1u);
        break;
    }
    EXPECT_TRUE(waitFor([&] { return server.requests()[0].ended; }));
    EXPECT_EQ(pool.keptCount(), way == Way::AnotherOrigin ? 1u : 0u);
  }
}

TEST(ConnectionPool, AnyClientTakesAKeptConnectionToItsOriginWithinThePerRouteLimit) {
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::sendKeepOpen("HTTP/1.1 204 No Content\r\n\r\n"));
  ASSERT_TRUE(server.start());
  ManualClock clock;
  ConnectionPool pool(clock);
  pool.setPerRouteLimit(2);
  SslContext ssl;
  Recorder events;
  std::vector<std::unique_ptr<HttpClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<HttpClient>(nullptr, ssl, events, &pool));
    clients.back()->setKeepConnection(true);
  }
  // Three requests at once: three connections, of which two are kept.
  for (auto& client : clients) {
    client->setUrl(server.url("/x"));
    client->getAsync();
  }
  ASSERT_TRUE(waitFor([&] { return events.doneCount == 3; }, 20000));
  EXPECT_EQ(server.acceptedConnections(), 3);
  EXPECT_EQ(pool.keptCount(), 2u);
  // Then one after another from the third client: each goes out on a kept one.
  for (int k = 0; k < 4; ++k) {
    clients[2]->setUrl(server.url("/y"));
    clients[2]->getAsync();
    ASSERT_TRUE(waitFor([&] { return events.doneCount == 4 + k; }, 20000));
    EXPECT_TRUE(clients[2]->reusedConnection());
  }
  EXPECT_EQ(server.acceptedConnections(), 3);
  EXPECT_EQ(pool.reused(), 4u);
}

}  // namespace

// ---------------------------------------------------------------- proxies

namespace {

ProxyServer proxyAt(const std::string& url) { return std::get<ProxyServer>(parseProxyUrl(url)); }

const QByteArray kPage = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

}  // namespace

TEST(HttpClientProxy, AnHttpUrlGoesWholeToAnHttpProxyWithItsCredentialsLast) {
  // A scripted proxy records exactly what the client sends it; the name in
  // the URL is the proxy's to look up, never ours.
  ScriptedNames names;
  FixtureServer proxy;
  proxy.route("http://a.test:8080/p?q=1", ScriptedResponse::send("HTTP/1.1 203 From The Proxy\r\nVia: p\r\n\r\n"));
  ASSERT_TRUE(proxy.start());
  Request request("http://a.test:8080/p?q=1#frag");
  request.events.customLines = {"X-Custom: 1"};
  request.client.setProxy(proxyAt("http://Aladdin:open%20sesame@127.0.0.1:" + std::to_string(proxy.port())));
  ASSERT_TRUE(request.run());
  EXPECT_EQ(request.client.statusCode(), 203) << request.client.reasonPhrase();
  EXPECT_EQ(request.client.receivedHeader(), (std::vector<std::string>{"HTTP/1.1 203 From The Proxy", "Via: p"}));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].bytes.toStdString(),
            "GET http://a.test:8080/p?q=1 HTTP/1.1\r\n"
            "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
            "User-Agent: Trelvo v1.3\r\n"
            "Host: a.test:8080\r\n"
            "X-Custom: 1\r\n"
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
  EXPECT_EQ(names.dns.queryCount("a.test"), 0);
  EXPECT_FALSE(request.events.saw("state httpWaitingProxyConnect"));
}

TEST(HttpClientProxy, EveryKindOfProxyCarriesHttpAndHttpsUrls) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TRELVO_NEED_PROGRAM("socat", "socat");
  TRELVO_NEED_PROGRAM("microsocks", "microsocks");
  TestCa ca;
  FixtureServer plain;
  plain.route("/page", ScriptedResponse::send(kPage));
  FixtureServer tls;
  tls.useTls(ca.issueServerIdentity());
  tls.route("/page", ScriptedResponse::send(kPage));
  ASSERT_TRUE(plain.start());
  ASSERT_TRUE(tls.start());
  TinyProxy http;
  ASSERT_TRUE(http.start({"user", "pw", {}})) << http.output().toStdString();
  HttpsProxy https;
  ASSERT_TRUE(https.start(ca.issueServerIdentity(), {"user", "pw", {}})) << https.output().toStdString();
  Socks5Proxy socks;
  ASSERT_TRUE(socks.start("user", "pw")) << socks.output().toStdString();

  const struct {
    std::string proxy;
    bool tunnel;  // an https URL goes in a tunnel, and so does any URL through SOCKS5
  } proxies[] = {
      {http.url(), false}, {https.url(), false}, {socks.url(true), true}, {socks.url(false), true}};
  int plainRequests = 0;
  int tlsRequests = 0;
  for (const auto& p : proxies) {
    for (const std::string& url : {plain.url("/page", "localhost"), tls.url("/page", "localhost")}) {
      SCOPED_TRACE(p.proxy + " " + url);
      const bool https = url.rfind("https:", 0) == 0;
      Request request(url);
      request.ssl.addCaCertificates({ca.certificate()});
      request.client.setProxy(proxyAt(p.proxy));
      ASSERT_TRUE(request.run());
      EXPECT_EQ(request.client.statusCode(), 200) << request.client.reasonPhrase();
      std::vector<std::string> header = request.client.receivedHeader();
      // Without a tunnel the header is what the proxy forwarded: tinyproxy adds its Via line.
      if (!p.tunnel && !https) {
        ASSERT_EQ(header.size(), 3u);
        EXPECT_EQ(header[1].rfind("Via: 1.1 ", 0), 0u) << header[1];
        header.erase(header.begin() + 1);
      }
      EXPECT_EQ(header, (std::vector<std::string>{"HTTP/1.1 200 OK", "Content-Length: 2"}));
      EXPECT_EQ(request.events.saw("state httpWaitingProxyConnect"), p.tunnel || https);
      (https ? tlsRequests : plainRequests) += 1;
      EXPECT_EQ(static_cast<int>(plain.requests().size()), plainRequests);
      EXPECT_EQ(static_cast<int>(tls.requests().size()), tlsRequests);
    }
  }
  // Inside a tunnel the request is as without a proxy.
  EXPECT_TRUE(tls.requests().back().bytes.startsWith("GET /page HTTP/1.1\r\n"));
  EXPECT_FALSE(tls.requests().back().bytes.contains("Proxy-Authorization"));
}

TEST(HttpClientProxy, RefusedAndUnreachableProxiesEndTheRequestWithTheirReason) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TRELVO_NEED_PROGRAM("socat", "socat");
  TRELVO_NEED_PROGRAM("microsocks", "microsocks");
  ScriptedNames names;
  TestCa ca;
  FixtureServer site;
  site.useTls(ca.issueServerIdentity());
  site.route("/", ScriptedResponse::send(kPage));
  ASSERT_TRUE(site.start());
  TinyProxy http;
  ASSERT_TRUE(http.start({"user", "pw", {}})) << http.output().toStdString();
  Socks5Proxy socks;
  ASSERT_TRUE(socks.start("user", "pw")) << socks.output().toStdString();
  HttpsProxy untrusted;
  ASSERT_TRUE(untrusted.start(selfSignedIdentity(), {})) << untrusted.output().toStdString();
  quint16 closedPort = 0;
  {
    FixtureServer gone;
    ASSERT_TRUE(gone.start());
    closedPort = gone.port();
  }
  const std::string target = site.url("/", "127.0.0.1");
  const std::string noCredentials = "http://127.0.0.1:" + std::to_string(http.port());
  const struct {
    const char* name;
    std::string proxy;
    std::string url;
    int status;
    std::string reason;  // its start
  } cases[] = {
      {"CONNECT without credentials", noCredentials, target, 404,
       "Proxy refused the tunnel: 407 Proxy Authentication Required"},
      // Without a tunnel the proxy's answer is the response, as it sent it.
      {"absolute form without credentials", noCredentials, "http://127.0.0.1:1/", 407, "Proxy Authentication Required"},
      {"SOCKS5, wrong password", "socks5h://user:no@127.0.0.1:" + std::to_string(socks.port()), target, 404,
       "SOCKS5 proxy refused the user name or password"},
      {"SOCKS5, nothing listens at the target", socks.url(), "http://127.0.0.1:" + std::to_string(closedPort) + "/",
       404, "SOCKS5 proxy refused: connection refused by destination host (code 5)"},
      {"tunnel, nothing listens at the proxy", "http://127.0.0.1:" + std::to_string(closedPort), target, 404,
       "Proxy unreachable: Connection refused (Error #111)"},
      {"absolute form, nothing listens at the proxy", "http://127.0.0.1:" + std::to_string(closedPort),
       "http://a.test/", 404, "Proxy unreachable: Connection refused (Error #111)"},
      {"SOCKS5, nothing listens at the proxy", "socks5h://127.0.0.1:" + std::to_string(closedPort), target, 404,
       "Proxy unreachable: Connection refused (Error #111)"},
      {"the proxy's name is unknown", "http://proxy.test:3128", target, 404,
       "Proxy unreachable: can't resolve hostname to IP address"},
      {"the target's name is unknown to a socks5:// proxy's user", socks.url(false), "http://nowhere.test/", 404,
       "can't resolve hostname to IP address"},
      {"the HTTPS proxy's certificate is not trusted", untrusted.url(), target, 404,
       "Proxy TLS handshake failed - "},
      {"the HTTPS proxy's certificate is not trusted, absolute form", untrusted.url(), "http://a.test/", 404,
       "Proxy TLS handshake failed - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request(c.url);
    request.ssl.addCaCertificates({ca.certificate()});
    request.client.setProxy(proxyAt(c.proxy));
    ASSERT_TRUE(request.run());
    EXPECT_EQ(request.client.statusCode(), c.status);
    EXPECT_EQ(request.client.reasonPhrase().rfind(c.reason, 0), 0u) << request.client.reasonPhrase();
  }
  EXPECT_TRUE(site.requests().empty());
}

TEST(HttpClientProxy, KeptConnectionsArePooledPerRoute) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TestCa ca;
  FixtureServer site;
  site.useTls(ca.issueServerIdentity());
  site.setDefaultResponse(ScriptedResponse::sendKeepOpen("HTTP/1.1 204 No Content\r\n\r\n"));
  ASSERT_TRUE(site.start());
  TinyProxy http;
  ASSERT_TRUE(http.start({"user", "pw", {}})) << http.output().toStdString();
  // A scripted HTTP proxy that keeps its connections, for absolute-form requests.
  FixtureServer forwarding;
  forwarding.setDefaultResponse(ScriptedResponse::sendKeepOpen("HTTP/1.1 204 No Content\r\n\r\n"));
  ASSERT_TRUE(forwarding.start());

  ManualClock clock;
  ConnectionPool pool(clock);
  SslContext ssl;
  ssl.addCaCertificates({ca.certificate()});
  Recorder events;
  HttpClient client(nullptr, ssl, events, &pool);
  client.setKeepConnection(true);
  auto run = [&](const std::string& url, const std::string& proxy) {
    const int before = events.doneCount;
    client.setUrl(url);
    client.setProxy(proxy.empty() ? std::nullopt : std::optional<ProxyServer>(proxyAt(proxy)));
    client.getAsync();
    return waitFor([&] { return events.doneCount > before; }, 20000) && client.statusCode() == 204;
  };
  // A tunnel serves its own target through its own proxy only.
  ASSERT_TRUE(run(site.url("/1", "localhost"), http.url()));
  ASSERT_TRUE(run(site.url("/2", "localhost"), http.url()));
  EXPECT_TRUE(client.reusedConnection());
  ASSERT_TRUE(run(site.url("/3", "localhost"), ""));
  EXPECT_FALSE(client.reusedConnection());
  EXPECT_EQ(http.output().count("CONNECT localhost:"), 1);
  EXPECT_EQ(site.acceptedConnections(), 2);
  // One connection to an HTTP proxy serves every http host behind it.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(forwarding.port());
  ASSERT_TRUE(run("http://a.test/", proxy));
  ASSERT_TRUE(run("http://b.test:81/", proxy));
  EXPECT_TRUE(client.reusedConnection());
  EXPECT_EQ(forwarding.acceptedConnections(), 1);
  EXPECT_EQ(forwarding.targetsByConnection(), (std::vector<std::string>{"http://a.test/@0", "http://b.test:81/@0"}));
}

// A slot capturing bodies: reads each body after the header, keeping the
// connection when the body ended cleanly.
struct CapturingSlot : Slot {
  explicit CapturingSlot(std::int64_t maxBytes, std::function<bool(std::string_view)> enough = {}) {
    events.abortAtHeaderEnd = false;
    client.setBodyCapture(BodyCapture{maxBytes, std::move(enough)});
  }
};

bool headEnded(std::string_view soFar) { return soFar.find("</head>") != std::string_view::npos; }

TEST(HttpClientBodyCapture, ReadsTheBodyDeChunkedUpToItsEndOrTheCaptureLimit) {
  const QByteArray gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00\x00\x00", 25);
  struct Case {
    const char* name;
    QByteArray response;
    std::int64_t maxBytes;
    bool head;
    std::string body;
    bool complete;
    bool kept;  // the next request goes on the same connection
  };
  const std::vector<Case> cases = {
      {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", 100, false, "hello world", true, true},
      {"chunked, a trailer", chunkedAnswer("5\r\nhello\r\n6;x=y\r\n world\r\n0\r\nX-T: 1\r\n\r\n"), 100, false,
       "hello world", true, true},
      {"chunked, chunk lines in CR-less form", chunkedAnswer("5\nhello\n0\n\n"), 100, false, "hello", true, true},
      {"ends with the connection", "HTTP/1.1 200 OK\r\n\r\nhello world", 100, false, "hello world", true, false},
      {"an HTTP/1.0 answer with a length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", 100, false, "hello",
       true, false},
      {"a length larger than the drain's", "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + QByteArray(70000, 'x'),
       100000, false, std::string(70000, 'x'), true, true},
      {"still packed", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 25\r\n\r\n" + gzipped, 100, false,
       gzipped.toStdString(), true, true},
      {"cut by the limit", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", 5, false, "hello", false, false},
      {"chunked, cut by the limit", chunkedAnswer("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"), 7, false, "hello w", false,
       false},
      {"exactly the limit", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 5, false, "hello", true, true},
      {"a malformed chunk", chunkedAnswer("3\r\nabcdef\r\n0\r\n\r\n"), 100, false, "abc", false, false},
      {"bytes beyond the body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n\r\n", 100, false, "ok",
       true, false},
      {"HEAD: no body whatever the length", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", 100, true, "", true, true},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", 100, false, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server;
    // A body that ends with the connection needs the server to close it.
    const bool closes = c.response.indexOf("Content-Length") < 0 && c.response.indexOf("chunked") < 0 && !c.head &&
                        !c.response.startsWith("HTTP/1.1 204");
    server.setDefaultResponse(closes ? ScriptedResponse::send(c.response) : ScriptedResponse::sendKeepOpen(c.response));
    ASSERT_TRUE(server.start());
    CapturingSlot slot(c.maxBytes);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(slot.run(server.url("/" + std::to_string(i)), c.head));
      EXPECT_EQ(slot.client.statusCode(), c.response.mid(9, 3).toInt()) << slot.client.reasonPhrase();
      EXPECT_EQ(slot.client.body(), c.body);
      EXPECT_EQ(slot.client.bodyComplete(), c.complete);
      EXPECT_EQ(slot.client.reusedConnection(), c.kept && i > 0);
      // The header first, the body's end last, as one response.
      const auto end = std::find(slot.events.log.begin(), slot.events.log.end(), "end");
      ASSERT_NE(end, slot.events.log.end());
      EXPECT_EQ(slot.events.log.back(), "done");
    }
    EXPECT_EQ(slot.client.hasIdleConnection(), c.kept);
    EXPECT_EQ(server.acceptedConnections(), c.kept ? 1 : 2);
  }
}

TEST(HttpClientBodyCapture, EnoughEndsTheReadOfABodyThatGoesOnAndClosesTheConnection) {
  FixtureServer server;
  // The body announces far more than ever comes: only "enough" ends the read.
  server.route("/page", ScriptedResponse::sendKeepOpen(
                            "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<html><head><title>t</title></head><body>"));
  server.route("/chunked", ScriptedResponse::sendKeepOpen(chunkedAnswer("6\r\n<head>\r\n7\r\n</head>\r\n")));
  server.route("/none", ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n<head>"));
  ASSERT_TRUE(server.start());
  for (const char* target : {"/page", "/chunked"}) {
    SCOPED_TRACE(target);
    CapturingSlot slot(65536, headEnded);
    ASSERT_TRUE(slot.run(server.url(target)));
    EXPECT_NE(slot.client.body().find("</head>"), std::string::npos);
    EXPECT_FALSE(slot.client.bodyComplete());
    EXPECT_FALSE(slot.client.hasIdleConnection());
  }
  ASSERT_TRUE(waitFor([&] { return server.requests()[0].ended && server.requests()[1].ended; }));
  // A body that ends before its reader had enough is whole, and the
  // connection stays.
  CapturingSlot slot(65536, headEnded);
  ASSERT_TRUE(slot.run(server.url("/none")));
  EXPECT_EQ(slot.client.body(), "<head>");
  EXPECT_TRUE(slot.client.bodyComplete());
  EXPECT_TRUE(slot.client.hasIdleConnection());
}

TEST(HttpClientBodyCapture, AClearedCaptureDropsTheBodyAsBeforeAndAHandlerMayStillAbort) {
  FixtureServer server;
  server.setDefaultResponse(ScriptedResponse::sendKeepOpen("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"));
  ASSERT_TRUE(server.start());
  CapturingSlot slot(100);
  // Cleared in the header-end handler: this response's body is dropped
  // (read and dropped to keep the connection), the next one's captured again.
  slot.events.whenHeaderEnds = [&](HttpClient& client) { client.setBodyCapture({}); };
  ASSERT_TRUE(slot.run(server.url("/a")));
  EXPECT_EQ(slot.client.body(), "");
  EXPECT_TRUE(slot.client.hasIdleConnection());
  slot.events.whenHeaderEnds = nullptr;
  slot.client.setBodyCapture(BodyCapture{100, {}});
  slot.events.abortAtHeaderEnd = true;
  slot.events.log.clear();
  // Aborting at header end reads nothing of the body.
  slot.client.setKeepConnection(false);
  ASSERT_TRUE(slot.run(server.url("/b")));
  EXPECT_EQ(slot.client.body(), "");
  EXPECT_FALSE(slot.client.bodyComplete());
}
