// HttpClient: asynchronous HTTP/1.x requests on the GUI thread's event loop.
// Names are looked up by HostResolver (c-ares); each request runs on a
// Transport: our own non-blocking socket watched by two socket notifiers,
// for https with TLS from OpenSSL (SslContext) on that socket. The exchange
// on top is ours, so that a malformed response is still recorded byte for
// byte: our request bytes go out, the response header is read up to its
// blank line (by ResponseHeaderReader, interim 1xx answers skipped), each
// field is handed to the events, and the connection is closed: no body byte
// is read.
//
// With setKeepConnection(true), a connection whose response is complete is
// kept in the connection pool instead (HTTP/1.1 requests only; the request
// bytes are the same), and the next request of any client of that pool to
// the same origin goes out on it: a HEAD response, a 204 or 304, or a body
// of at most BodyDrain::kMaxBytes announced by its length or chunked, which
// is read and dropped after header end (see BodyDrain for the rules). The
// pool closes it after its idle limit. A client given no pool has one of its
// own.
// A kept connection that the server has closed meanwhile (its end or a reset
// before any byte of the response) gets the request once more, on a new
// connection; nothing else is ever sent again.
//
// With a body capture set (setBodyCapture), the body after the header is read
// and kept instead (de-chunked, still content-encoded, up to its limit), unless
// the header-end handler aborts or clears the capture; request done comes once
// the body has ended or the capture has stopped. A connection is kept after a
// captured body only when the body was read to its end and BodyDrain's rules
// allow; a capture stopped early closes it.
//
// A client runs one request at a time, and may start the next once the last
// one's request done has been raised (the results start afresh). Its events
// arrive through HttpClientEvents; "request done" comes exactly once per
// request: from the event loop, or synchronously from inside abort(), never
// from inside getAsync()/headAsync(). The events object and the SslContext
// must outlive the client. Release a client with release() (deferred), never
// with delete, since a slot may replace its client inside that client's own
// request-done event.
#pragma once

#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tls_facts.h"
#include "net/body_drain.h"
#include "net/connection_pool.h"
#include "net/proxy_config.h"
#include "net/request_text.h"
#include "net/response_header.h"
#include "net/ssl_context.h"

class HttpClient;
class QHostAddress;
class QSocketNotifier;
class Transport;
struct HostLookupResult;

// Client states, in the order the diagnostics view lists them.
enum class HttpState {
  httpReady,
  httpNotConnected,
  httpConnected,
  httpDnsLookup,
  httpDnsLookupDone,
  httpWaitingHeader,
  httpWaitingBody,
  httpBodyReceived,
  httpWaitingProxyConnect,
  httpClosing,
  httpAborting,
};
constexpr int kHttpStateCount = 11;
const char* httpStateName(HttpState state);

// Reading a body after the header (default: none, the body is dropped as today).
struct BodyCapture {
  std::int64_t maxBytes = 0;  // 0: no capture; else read at most this many body bytes (after de-chunking, before unpacking)
  // Called with the captured bytes so far (still packed); true ends the read early (e.g. </head> seen). May be empty.
  std::function<bool(std::string_view soFar)> enough;
};

class HttpClientEvents {
 public:
  virtual ~HttpClientEvents() = default;
  virtual void onStateChange(HttpClient& client) = 0;
  // The final response's status line, then each of its fields once all its
  // lines have come: a continuation line joined to the field above with a
  // blank; CR LF removed. A line cut short by the close or the cap gives none.
  virtual void onHeaderData(HttpClient& client, const std::string& line) {
    (void)client;
    (void)line;
  }
  // The blank line ending the header has arrived. A handler that wants no
  // more than the header aborts here, unless client.keepsConnection(); one
  // that set a body capture and wants this response's body lets it be read
  // (or clears the capture here to drop it).
  virtual void onHeaderEnd(HttpClient& client) = 0;
  // The request header is built; lines may be appended before it is sent.
  virtual void onBeforeHeaderSend(HttpClient& client, std::vector<std::string>& lines) = 0;
  virtual void onRequestDone(HttpClient& client) = 0;
};

class HttpClient : public QObject {
  Q_OBJECT
 public:
  // pool: where connections are kept between requests; it must outlive the
  // client. Without one the client keeps its own.
  HttpClient(QObject* owner, SslContext& ssl, HttpClientEvents& events, ConnectionPool* pool = nullptr);
  ~HttpClient() override;

  void setTag(int tag) { m_tag = tag; }
  int tag() const { return m_tag; }
  void setUserAgent(std::string agent) { m_agent = std::move(agent); }
  // "1.0" or "1.1".
  void setRequestVersion(std::string version) { m_version = std::move(version); }
  void setUrl(std::string url) { m_url = std::move(url); }
  // The proxy the next request goes through; none: straight to the server.
  // An http URL through an HTTP(S) proxy is sent to it whole (an
  // absolute-form request line, with Proxy-Authorization when the proxy has
  // credentials); an https URL, and any URL through SOCKS5, goes in a tunnel
  // (state httpWaitingProxyConnect while it opens) and the exchange inside is
  // as without a proxy. A refusal of the proxy's ends the request with its
  // reason ("Proxy refused the tunnel: 407 Proxy Authentication Required");
  // a proxy that cannot be reached with one starting "Proxy unreachable: ".
  // Kept connections are pooled per route (ProxyRoute::key).
  void setProxy(std::optional<ProxyServer> proxy) { m_proxy = std::move(proxy); }
  // Or: each request goes the way chooser gives for its origin (it must
  // outlive the client; nullptr: the proxy setProxy gave).
  void setProxyChooser(const ProxyChooser* chooser) { m_chooser = chooser; }
  // Keep connections for the next request (off by default).
  void setKeepConnection(bool keep) { m_keep = keep; }
  // How long the pool keeps a connection idle (5 s unless set).
  void setIdleLimit(std::chrono::milliseconds limit) { m_pool->setIdleLimit(limit); }
  // Take the TLS facts of each https connection (off by default).
  void setTakeTlsFacts(bool take) { m_takeTlsFacts = take; }
  // Read the body after the header, as capture says; before get(), or in the
  // header-end handler for this response. Kept across requests of this client
  // until changed.
  void setBodyCapture(BodyCapture capture) { m_capture = std::move(capture); }
  // The captured bytes of the last response (de-chunked, still content-encoded).
  const std::string& body() const { return m_body; }
  // The whole body was read (its end reached, not cut by maxBytes/enough/timeout).
  bool bodyComplete() const { return m_bodyComplete; }
  // The most bytes a capture reads off the wire for a body of maxBytes: the
  // data and its chunk framing; a server padding the framing without end is cut.
  static std::int64_t captureWireLimit(std::int64_t maxBytes) { return 2 * maxBytes + BodyDrain::kMaxFramingBytes; }

  // The TLS facts of the request's connection, from its end on; null for
  // http, a request that failed before its handshake ended, or when not taken.
  const TlsFacts* tlsFacts() const { return m_tlsFacts.get(); }

  // Start the request and return at once; the client is busy from here on.
  void getAsync();
  void headAsync();
  // Stops a busy request at once; request done is raised before this returns.
  // No effect on an idle client.
  void abort();
  // Frees the client once control is back in the event loop.
  void release();
  // Forgets the last response (its header may be up to a megabyte) once it
  // has been recorded, so an idle client holds nothing of it; no effect on a
  // busy client.
  void forgetResponse();
  // Closes the connections kept in the client's pool.
  void closeIdleConnection() { m_pool->closeAll(); }
  // Whether the client's pool keeps a connection.
  bool hasIdleConnection() const { return m_pool->keptCount() > 0; }

  // From header end on: the connection will carry the next request once the
  // response is complete (at once, or once its small body has been read and
  // dropped, in state httpWaitingBody). Aborting would close it.
  bool keepsConnection() const;
  // The request in flight, or the last one, went out on a connection kept
  // from an earlier request: no lookup, connect or handshake came before it,
  // and it was sent when the state became httpWaitingHeader. False again
  // once the request goes out anew on a new connection.
  bool reusedConnection() const { return m_reusedConnection; }

  HttpState state() const { return m_state; }
  // The response's, or the failure's when the request failed.
  int statusCode() const { return m_failed ? m_statusCode : m_response.statusCode(); }
  const std::string& reasonPhrase() const { return m_failed ? m_reason : m_response.reason(); }
  const std::string& contentType() const { return m_response.contentType(); }  // lower case
  std::int64_t contentLength() const { return m_response.contentLength(); }    // -1 when none
  const std::vector<std::string>& receivedHeader() const { return m_response.lines(); }
  // Location, Retry-After and Set-Cookie of the response (none when it failed).
  const ResponseFields& fields() const { return m_response.fields(); }
  // When the header stopped at a cap, a line saying so for the end of the raw
  // header ("[header cut here: over 1 MiB]"); empty otherwise.
  std::string headerCutNote() const { return m_response.cutNote(); }
  const std::string& hostName() const { return m_hostName; }
  const std::string& documentName() const { return m_documentName; }
  const std::string& protocol() const { return m_protocol; }
  const std::string& url() const { return m_url; }

  // The most header bytes and lines a response may send; a longer header ends
  // the request with the lines received so far, and headerCutNote() says so.
  static constexpr std::int64_t kMaxHeaderBytes = ResponseHeaderReader::kMaxBytes;
  static constexpr size_t kMaxHeaderLines = ResponseHeaderReader::kMaxLines;

 private:
  struct Exchange;  // the request in flight: transport, lookup, buffers

  // Resets the results and queues begin(): the steps of a request, in order.
  void start(const char* method);
  // Checks the URL's scheme, port and host; sends the request on the kept
  // connection, or starts the lookup (none for an address).
  void begin(quint64 serial);
  // Takes a kept connection to the request's origin from the pool, and
  // sends the request on it. Whether it did.
  bool takeIdleConnection();
  // Looks up the request's first hop (the server, or the proxy), and before
  // it the server's address when a socks5:// proxy is to be given it.
  void lookUp();
  // Looks name up (an address needs none) and hands the result to then,
  // while the request numbered serial still runs.
  void resolve(const std::string& name, bool isAddress, quint64 serial,
               std::function<void(const HostLookupResult&)> then);
  // The lookup has returned: connect, or fail with the lookup's reason.
  void lookupReturned(const HostLookupResult& result);
  // Starts a non-blocking connect to address on a new transport.
  void connectTo(const QHostAddress& address);
  // Points the socket's watchers at the exchange's transport, both off.
  void watch();
  // The socket can be written (first: the connect has finished) or read.
  void socketWritable();
  void socketReadable();
  // The next step of making the connection (the connect's outcome, the TLS
  // handshake); sends the request once done.
  void establish();
  // Writes what is left of the request, watching for room if need be.
  void writeOut();
  // The peer reset the connection (error: ECONNRESET or EPIPE) as we wrote,
  // or connected. A server that answered at once and went without reading
  // our request leaves a reset behind its answer, which is still there to
  // read and tells more than the reset: the request ends only once that has
  // been read.
  void resetWhileWriting(int error);
  // Takes what has arrived, up to the header cap, and consumes it.
  void readResponse();
  // The transport failed: its reason.
  void transportFailed();
  // The peer's stream ended.
  void closedByPeer();
  // A system call failed with error (an errno value).
  void socketFailed(int error, bool inConnectCall);
  // A kept connection went before any byte of the response: sends the
  // request once more on a new connection and returns true; false when the
  // request was not on a kept connection or already went anew.
  bool sendAgainOnNewConnection();
  // Builds the request lines, raises before-header-send and writes them.
  void sendRequest();
  // Received bytes: fed to the response's reader, and what it reads handed
  // on; after header end, to the body's drain.
  void consume(const char* data, size_t size);
  // Raises the events for what the reader has read, and ends the request
  // where the header ends or stops (or starts reading the body to drop).
  void handOn();
  // Body bytes to drop; ends the request once the body has ended.
  void drainBody(std::string_view bytes);
  // Body bytes to keep; ends the request once the body has ended or the
  // capture has enough.
  void captureBody(std::string_view bytes);
  // The server closed: the reader reads to its end, then the request ends.
  void endOfStream();
  // The failure text for a system error number, and the request's end.
  void failWithError(int error, bool inConnectCall);
  // Whether the request numbered serial is still in flight.
  bool running(quint64 serial) const;
  void setState(HttpState state);
  void fail(int statusCode, std::string reason);
  // Ends the request: keeps its connection when the response is complete
  // (and keeping is on), else closes it; goes idle and raises request done
  // once.
  void finish();
  // Stops watching the transport's socket and closes the connection.
  void closeTransport(std::unique_ptr<Transport> transport);

  SslContext& m_ssl;
  HttpClientEvents& m_events;
  int m_tag = 0;
  std::string m_agent;
  std::string m_version = "1.1";
  std::string m_url;
  std::optional<ProxyServer> m_proxy;
  const ProxyChooser* m_chooser = nullptr;
  bool m_keep = false;
  std::unique_ptr<ConnectionPool> m_ownPool;  // when given none
  ConnectionPool* m_pool;

  HttpState m_state = HttpState::httpReady;
  ResponseHeaderReader m_response;
  bool m_failed = false;  // the request failed: the status and reason below are its
  int m_statusCode = 0;
  std::string m_reason;
  std::string m_hostName;
  std::string m_documentName;
  std::string m_protocol;

  bool m_reusedConnection = false;
  bool m_takeTlsFacts = false;
  std::shared_ptr<const TlsFacts> m_tlsFacts;  // the connection's, shared with its transport
  BodyCapture m_capture;
  std::string m_body;
  bool m_bodyComplete = false;

  std::unique_ptr<Exchange> m_exchange;
  // The socket's watchers, made with the first connection and kept.
  QSocketNotifier* m_readNotifier = nullptr;
  QSocketNotifier* m_writeNotifier = nullptr;
};
