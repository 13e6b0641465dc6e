// SslContext: the TLS settings every client shares, on OpenSSL directly.
//
// One OpenSSL context serves all connections: the system's CAs (as OpenSSL
// finds them by default) plus any added ones, the program's cipher list
// without anonymous or NULL suites, a security level of at least 1 whatever
// the system's configuration says, protocol version negotiated, ALPN
// "http/1.1". Verification is never turned off: the server's certificate must
// chain to a trusted certificate within depth 9 (an added intermediate CA
// will do) and match the host (subjectAltName only: DNS names for a name, a
// "*" only as a whole left-most label, IP entries for an address; never the
// common name), and a stapled OCSP answer must not say it is revoked (a
// must-staple certificate needs a good one), or the handshake fails before
// any request byte is sent.
//
// Each host's last session is kept and offered by its next connections, so
// they skip the certificate exchange. A resumed session is still bound to the
// dates of the chain that verified it: once any of its certificates is out of
// date, the connection fails as an expired certificate would. Sessions are
// kept for a bounded number of hosts (a list of home pages names a new host
// on every line): the longest-known host without a connection open goes first.
//
// OpenSSL reads the socket through a limit of our own: in one readiness event
// of the socket it takes at most kReadBudget bytes, then its calls report
// "want read" and the client goes back to the event loop (the socket's
// notifier fires again while bytes wait). A server that streams records
// OpenSSL skips without returning (empty HelloRequests in the handshake, say)
// would otherwise hold the program's one thread for as long as it streams.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <string>

typedef struct ssl_st SSL;                  // OpenSSL's
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct bio_st BIO;

class Transport;

class SslContext {
 public:
  // Keeps sessions for at most maxHosts hosts (host and port).
  explicit SslContext(size_t maxHosts = 4096) : m_maxHosts(maxHosts) {}
  ~SslContext();
  SslContext(const SslContext&) = delete;
  SslContext& operator=(const SslContext&) = delete;

  // Trusts these CAs as well (a test's own CA, or --ca-file).
  void addCaCertificates(const QList<QSslCertificate>& certificates);
  // Whether sessions are resumed (on by default; off for measuring without).
  void setResumeSessions(bool resume) { m_resumeSessions = resume; }

  // The most bytes OpenSSL takes from a connection's socket in one readiness
  // event: room for two records of the largest size, more than a usual
  // handshake flight or response header.
  static constexpr size_t kReadBudget = 40 * 1024;

  // A client connection on the connected socket fd to host (a name in its
  // ASCII form, or an address) and port: name indication, host check, and
  // the host's kept session to resume. A name's trailing dot (an absolute
  // name) is neither named nor checked: certificates carry names without it.
  // Null when OpenSSL cannot make one.
  SSL* connection(int fd, const std::string& host, quint16 port);
  // The same over a transport that carries the connection's bytes (a proxy
  // tunnel), which must outlive the connection.
  SSL* connection(Transport& below, const std::string& host, quint16 port);
  // A new readiness event of the connection's socket: OpenSSL may take up to
  // kReadBudget bytes from it again. Call it before the event's OpenSSL calls.
  static void renewReadBudget(SSL* ssl);
  // Bytes OpenSSL has taken from the connection's socket so far, the
  // handshake's included.
  static std::int64_t bytesReceived(SSL* ssl);
  // Whether the server asked for a client certificate in the handshake. None
  // is ever sent, so a server that requires one ends the connection: with
  // TLS 1.3 only after the client has finished its side of the handshake.
  static bool certificateRequested(SSL* ssl);
  // Ends a connection made by connection() without sending a TLS goodbye.
  // clean: it broke no TLS rule, so its session may still be resumed.
  void release(SSL* ssl, bool clean);
  // After a completed handshake: empty when the connection may carry the
  // request, otherwise why not (a resumed session whose chain is out of date).
  std::string checkResumed(SSL* ssl);
  // Why a handshake step failed: a refusal of the stapled OCSP answer, else
  // the verifier's text for a certificate that did not verify (led by
  // "certificate has no subjectAltName" when that is why the host did not
  // match), else OpenSSL's error, else the system's; led by a word that the
  // server asked for a client certificate when it did. OpenSSL's common
  // failures come in plain words followed by its reason text ("no cipher
  // suite in common with the server: sslv3 alert handshake failure"), the
  // others as OpenSSL words them. error is SSL_get_error of the failed step,
  // systemError the errno it left.
  static std::string handshakeFailure(SSL* ssl, int error, int systemError);

 private:
  struct Host {
    SSL_SESSION* session = nullptr;  // the last one the server gave, to resume
    std::time_t validFrom = 0;       // when every certificate of its chain is valid
    std::time_t validUntil = 0;
    int connections = 0;             // open ones; while any is, the entry stays
  };
  // A connection whose bytes go through socket (a BIO the SSL takes over).
  SSL* connection(BIO* socket, const std::string& host, quint16 port);
  // Forgets hosts, oldest first, until there is room for one more.
  void makeRoom();
  static int sessionArrived(SSL* ssl, SSL_SESSION* session);
  static int certificateAsked(SSL* ssl, X509** certificate, EVP_PKEY** key);
  // Built when first needed: reading the system's CA file is a good part of
  // a short plain-HTTP scan's time, and such a scan needs none.
  SSL_CTX* context();

  SSL_CTX* m_context = nullptr;
  std::map<std::string, Host> m_hosts;  // by "host:port"
  std::deque<std::string> m_hostOrder;   // m_hosts' keys, oldest first
  size_t m_maxHosts;
  bool m_resumeSessions = true;
};
