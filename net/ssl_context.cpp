#include "net/ssl_context.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "net/transport.h"

namespace {

// The program's cipher list, less the suites that authenticate no server
// (anonymous ECDH passes "!ADH") or encrypt nothing, which a system
// configuration at security level 0 would otherwise let through.
constexpr const char* kCipherList = "ALL:!ADH:RC4+RSA:+SSLv2:@STRENGTH:!aNULL:!eNULL";
// The most bytes of certificates a server may send: real sites send lists of
// thousands of names (OpenSSL's default stops at 100 KiB), and a bound stays.
constexpr long kMaxCertificateList = 1024 * 1024;
// The ALPN list in its wire form: one length-prefixed name.
constexpr unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// What the read limit keeps for a connection, as its BIO's data.
struct SocketReads {
  size_t budget = SslContext::kReadBudget;  // bytes OpenSSL may still take in this readiness event
  std::int64_t received = 0;                // bytes it has taken in all
};

// The read limit: a filter BIO in front of OpenSSL's socket BIO. Reads take
// at most the budget and then ask to be retried, as a socket with nothing to
// read does; everything else passes through.
int limitedRead(BIO* bio, char* data, int size) {
  auto* reads = static_cast<SocketReads*>(BIO_get_data(bio));
  BIO* socket = BIO_next(bio);
  BIO_clear_retry_flags(bio);
  if (!socket || size <= 0) return 0;
  if (reads->budget == 0) {
    BIO_set_retry_read(bio);
    return -1;
  }
  const size_t wanted = std::min<size_t>(static_cast<size_t>(size), reads->budget);
  const int received = BIO_read(socket, data, static_cast<int>(wanted));
  if (received > 0) {
    reads->budget -= static_cast<size_t>(received);
    reads->received += received;
  }
  BIO_copy_next_retry(bio);
  return received;
}

int limitedWrite(BIO* bio, const char* data, int size) {
  BIO* socket = BIO_next(bio);
  BIO_clear_retry_flags(bio);
  if (!socket) return 0;
  const int written = BIO_write(socket, data, size);
  BIO_copy_next_retry(bio);
  return written;
}

long limitedControl(BIO* bio, int command, long number, void* pointer) {
  BIO* socket = BIO_next(bio);
  return socket ? BIO_ctrl(socket, command, number, pointer) : 0;
}

int limitCreated(BIO* bio) {
  BIO_set_data(bio, new SocketReads);
  BIO_set_init(bio, 1);
  return 1;
}

int limitDestroyed(BIO* bio) {
  delete static_cast<SocketReads*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

// The read limit's method, made once for every connection, and its type.
struct ReadLimit {
  int type = 0;
  BIO_METHOD* method = nullptr;
};

// A transport as the bottom of OpenSSL's BIO chain, for TLS inside a proxy
// tunnel: reads and writes go through the transport, which says when to
// retry as a socket would.
Transport* transportOf(BIO* bio) { return static_cast<Transport*>(BIO_get_data(bio)); }

int transportResult(BIO* bio, Transport::Io io, size_t moved) {
  switch (io) {
    case Transport::Io::Done:
      return static_cast<int>(moved);
    case Transport::Io::WantRead:
      BIO_set_retry_read(bio);
      return -1;
    case Transport::Io::WantWrite:
      BIO_set_retry_write(bio);
      return -1;
    case Transport::Io::Closed:
      if (transportOf(bio)->failure().systemError == 0) return 0;  // the end of the stream
      break;
    case Transport::Io::Failed:
      break;
  }
  // As a socket BIO leaves it: OpenSSL reads the failure from errno.
  errno = transportOf(bio)->failure().systemError ? transportOf(bio)->failure().systemError : EIO;
  return -1;
}

int transportRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  if (size <= 0) return 0;
  size_t received = 0;
  const Transport::Io io = transportOf(bio)->read(data, static_cast<size_t>(size), received);
  return transportResult(bio, io, received);
}

int transportWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  if (size <= 0) return 0;
  size_t written = 0;
  const Transport::Io io = transportOf(bio)->write(data, static_cast<size_t>(size), written);
  return transportResult(bio, io, written);
}

long transportControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* transportMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "transport");
    if (made) {
      BIO_meth_set_read(made, transportRead);
      BIO_meth_set_write(made, transportWrite);
      BIO_meth_set_ctrl(made, transportControl);
      BIO_meth_set_create(made, [](BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
      });
    }
    return made;
  }();
  return method;
}

const ReadLimit& readLimit() {
  static const ReadLimit limit = [] {
    ReadLimit made;
    made.type = BIO_get_new_index() | BIO_TYPE_FILTER;
    made.method = BIO_meth_new(made.type, "socket read limit");
    if (made.method) {
      BIO_meth_set_read(made.method, limitedRead);
      BIO_meth_set_write(made.method, limitedWrite);
      BIO_meth_set_ctrl(made.method, limitedControl);
      BIO_meth_set_create(made.method, limitCreated);
      BIO_meth_set_destroy(made.method, limitDestroyed);
    }
    return made;
  }();
  return limit;
}

// The read limit's data of a connection made by SslContext::connection().
SocketReads* socketReads(SSL* ssl) {
  BIO* bio = ssl ? SSL_get_rbio(ssl) : nullptr;
  if (!bio || BIO_method_type(bio) != readLimit().type) return nullptr;
  return static_cast<SocketReads*>(BIO_get_data(bio));
}

// An ASN.1 time as seconds since the epoch; otherwise when it cannot be read.
std::time_t timeOf(const ASN1_TIME* time, std::time_t otherwise) {
  std::tm parts{};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return otherwise;
  return timegm(&parts);
}

// Where a connection notes that the server asked for a client certificate.
int certificateAskedIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Where a connection keeps why its certificate was refused after it had
// verified (a stapled answer saying revoked), as a std::string it owns.
int refusalIndex() {
  static const int index = SSL_get_ex_new_index(
      0, nullptr, nullptr, nullptr, [](void*, void* refusal, CRYPTO_EX_DATA*, int, long, void*) {
        delete static_cast<std::string*>(refusal);
      });
  return index;
}

void refuse(SSL* ssl, std::string reason) {
  delete static_cast<std::string*>(SSL_get_ex_data(ssl, refusalIndex()));
  SSL_set_ex_data(ssl, refusalIndex(), new std::string(std::move(reason)));
}

// Whether the certificate demands a stapled OCSP answer (its TLS feature
// extension lists status_request, "must-staple").
bool mustStaple(X509* certificate) {
  auto* features = static_cast<STACK_OF(ASN1_INTEGER)*>(
      X509_get_ext_d2i(certificate, NID_tlsfeature, nullptr, nullptr));
  bool demanded = false;
  for (int k = 0; features && k < sk_ASN1_INTEGER_num(features); ++k)
    demanded = demanded || ASN1_INTEGER_get(sk_ASN1_INTEGER_value(features, k)) == TLSEXT_TYPE_status_request;
  sk_ASN1_INTEGER_pop_free(features, ASN1_INTEGER_free);
  return demanded;
}

// The certificate that issued the server's: from the verified chain, else
// from what the server sent.
X509* issuerOf(SSL* ssl, X509* certificate) {
  if (const STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl); chain && sk_X509_num(chain) > 1)
    return sk_X509_value(chain, 1);
  const STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl);
  for (int k = 0; sent && k < sk_X509_num(sent); ++k)
    if (X509_check_issued(sk_X509_value(sent, k), certificate) == X509_V_OK) return sk_X509_value(sent, k);
  return nullptr;
}

// The server's stapled OCSP answer, once its certificate has verified: empty
// when the connection may go on, otherwise why not. An answer counts only
// when it is signed for the certificate's issuer, chains to a trusted CA and
// names the certificate; one saying "revoked" refuses it. A certificate that
// demands an answer (must-staple) is refused without a good one in date.
// Anything else about an answer (none, unreadable, out of date) is let pass,
// as browsers do: revocation lists and OCSP responders are not asked.
std::string stapleRefusal(SSL* ssl) {
  X509* certificate = SSL_get0_peer_certificate(ssl);
  if (!certificate) {
    const STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl);
    certificate = sent && sk_X509_num(sent) > 0 ? sk_X509_value(sent, 0) : nullptr;
  }
  if (!certificate) return {};
  const unsigned char* der = nullptr;
  const long size = SSL_get_tlsext_status_ocsp_resp(ssl, &der);
  OCSP_RESPONSE* response = der && size > 0 ? d2i_OCSP_RESPONSE(nullptr, &der, size) : nullptr;
  OCSP_BASICRESP* basic = response && OCSP_response_status(response) == OCSP_RESPONSE_STATUS_SUCCESSFUL
                              ? OCSP_response_get1_basic(response)
                              : nullptr;
  X509* issuer = basic ? issuerOf(ssl, certificate) : nullptr;
  OCSP_CERTID* id = issuer ? OCSP_cert_to_id(nullptr, certificate, issuer) : nullptr;
  std::string refusal;
  bool good = false;
  int status = -1;
  int reason = -1;
  ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
  ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
  if (id && OCSP_basic_verify(basic, SSL_get_peer_cert_chain(ssl), SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl)), 0) == 1 &&
      OCSP_resp_find_status(basic, id, &status, &reason, nullptr, &thisUpdate, &nextUpdate) == 1) {
    // A revocation is final, however old the answer saying so.
    if (status == V_OCSP_CERTSTATUS_REVOKED)
      refusal = reason >= 0 ? std::string("certificate revoked (") + OCSP_crl_reason_str(reason) + ")"
                            : "certificate revoked";
    else
      good = status == V_OCSP_CERTSTATUS_GOOD && OCSP_check_validity(thisUpdate, nextUpdate, 300, -1) == 1;
  }
  if (refusal.empty() && !good && mustStaple(certificate))
    refusal = size > 0 ? "the certificate requires a stapled OCSP answer (must-staple) and the server's is not a good one"
                       : "the certificate requires a stapled OCSP answer (must-staple) and the server sent none";
  OCSP_CERTID_free(id);
  OCSP_BASICRESP_free(basic);
  OCSP_RESPONSE_free(response);
  return refusal;
}

int statusArrived(SSL* ssl, void*) {
  std::string refusal = stapleRefusal(ssl);
  if (refusal.empty()) return 1;
  refuse(ssl, std::move(refusal));
  return 0;  // the handshake fails
}

// The plain words for a handshake failure OpenSSL names by its own terms
// (code: its first error), or empty for one whose words are plain already.
std::string plainReason(SSL* ssl, unsigned long code) {
  if (!ssl || ERR_GET_LIB(code) != ERR_LIB_SSL) return {};
  // The server's hello has come: it chose a version and a suite.
  const bool serverHello = SSL_get_pending_cipher(ssl) != nullptr;
  const int version = SSL_version(ssl);
  switch (ERR_GET_REASON(code)) {
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
      // Refused at our hello: none of what we offer is what it takes.
      if (!serverHello) return "no cipher suite in common with the server";
      break;
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_UNSUPPORTED_PROTOCOL:
      return "the server speaks no protocol version we accept";
    case SSL_R_WRONG_VERSION_NUMBER:
      if (!serverHello) return "the server did not answer in TLS";
      break;
    case SSL_R_TLSV1_UNRECOGNIZED_NAME:
      return "the server does not serve this host name";
    default:
      break;
  }
  // What OpenSSL refuses in an old protocol ("legacy sigalg disallowed").
  if (serverHello && version > 0 && version < TLS1_2_VERSION)
    return std::string("the server speaks only ") + SSL_get_version(ssl) +
           " (TLS 1.0 and 1.1 are no longer accepted)";
  return {};
}

}  // namespace

SslContext::~SslContext() {
  for (auto& [key, host] : m_hosts) SSL_SESSION_free(host.session);
  SSL_CTX_free(m_context);  // connections still open hold their own reference
}

SSL_CTX* SslContext::context() {
  if (m_context) return m_context;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) return nullptr;
  SSL_CTX_set_app_data(context, this);
  // Old servers' bug workarounds on, no compression; a server that closes
  // without a TLS goodbye has still ended its response.
  SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A record in one read call rather than two.
  SSL_CTX_set_read_ahead(context, 1);
  SSL_CTX_set_cipher_list(context, kCipherList);
  // A security level of at least 1 (no anonymous suites, no keys below 80
  // bits), whatever the system's configuration lowered it to.
  if (SSL_CTX_get_security_level(context) < 1) SSL_CTX_set_security_level(context, 1);
  SSL_CTX_set_max_cert_list(context, kMaxCertificateList);
  SSL_CTX_set_alpn_protos(context, kAlpn, sizeof kAlpn);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_verify_depth(context, 9);
  // A host name matches only a DNS name of the certificate, a "*" only as a
  // whole left-most label; the common name is never looked at.
  X509_VERIFY_PARAM_set_hostflags(SSL_CTX_get0_param(context),
                                  X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  // A stapled OCSP answer is asked for and honoured.
  SSL_CTX_set_tlsext_status_type(context, TLSEXT_STATUSTYPE_ocsp);
  SSL_CTX_set_tlsext_status_cb(context, statusArrived);
  // The system's CAs as OpenSSL finds them by default, in one store for all
  // connections: its hashed folder is read on demand and kept once read.
  SSL_CTX_set_default_verify_paths(context);
  // A chain may end at any certificate the store holds, not only at a
  // self-signed root: a user who names an intermediate CA trusts the sites
  // under it (as curl does). The system's store holds roots only.
  X509_STORE_set_flags(SSL_CTX_get_cert_store(context), X509_V_FLAG_PARTIAL_CHAIN);
  // Sessions are kept by host here, not in OpenSSL's cache.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context, &SslContext::sessionArrived);
  // No client certificate is ever sent; a server's request for one is noted,
  // to name it when the server then ends the connection.
  SSL_CTX_set_client_cert_cb(context, &SslContext::certificateAsked);
  m_context = context;
  return context;
}

void SslContext::addCaCertificates(const QList<QSslCertificate>& certificates) {
  SSL_CTX* ssl = context();
  if (!ssl) return;
  for (const QSslCertificate& certificate : certificates) {
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    if (X509* x509 = d2i_X509(nullptr, &bytes, der.size())) {
      X509_STORE_add_cert(SSL_CTX_get_cert_store(ssl), x509);
      X509_free(x509);
    }
  }
}

SSL* SslContext::connection(int fd, const std::string& peer, quint16 port) {
  return connection(BIO_new_socket(fd, BIO_NOCLOSE), peer, port);
}

SSL* SslContext::connection(Transport& below, const std::string& peer, quint16 port) {
  BIO* bottom = transportMethod() ? BIO_new(transportMethod()) : nullptr;
  if (bottom) BIO_set_data(bottom, &below);
  return connection(bottom, peer, port);
}

SSL* SslContext::connection(BIO* socket, const std::string& peer, quint16 port) {
  SSL_CTX* shared = context();
  SSL* ssl = shared && readLimit().method && socket ? SSL_new(shared) : nullptr;
  if (!ssl) {
    BIO_free(socket);
    return nullptr;
  }
  BIO* limit = BIO_new(readLimit().method);
  if (!limit) {
    BIO_free(socket);
    SSL_free(ssl);
    return nullptr;
  }
  BIO_push(limit, socket);
  SSL_set_bio(ssl, limit, limit);  // the SSL owns the pair now
  // "ok.test." is the absolute form of "ok.test", the name its certificate
  // carries and the one to indicate.
  const std::string host = peer.size() > 1 && peer.back() == '.' ? peer.substr(0, peer.size() - 1) : peer;
  const std::string key = host + ":" + std::to_string(port);
  auto known = m_hosts.find(key);
  if (known == m_hosts.end()) {
    makeRoom();
    known = m_hosts.emplace(key, Host{}).first;
    m_hostOrder.push_back(key);
  }
  Host& kept = known->second;
  ++kept.connections;
  SSL_set_app_data(ssl, &kept);
  // An address is matched against the certificate's IP entries and is not
  // named to the server; a name is named, and matched against its DNS names.
  if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  }
  if (m_resumeSessions && kept.session) SSL_set_session(ssl, kept.session);
  return ssl;
}

void SslContext::renewReadBudget(SSL* ssl) {
  if (SocketReads* reads = socketReads(ssl)) reads->budget = kReadBudget;
}

std::int64_t SslContext::bytesReceived(SSL* ssl) {
  const SocketReads* reads = socketReads(ssl);
  return reads ? reads->received : 0;
}

int SslContext::certificateAsked(SSL* ssl, X509**, EVP_PKEY**) {
  SSL_set_ex_data(ssl, certificateAskedIndex(), ssl);  // any value but null
  return 0;  // we have none: the handshake goes on without one
}

bool SslContext::certificateRequested(SSL* ssl) {
  return ssl && SSL_get_ex_data(ssl, certificateAskedIndex()) != nullptr;
}

void SslContext::release(SSL* ssl, bool clean) {
  if (auto* kept = static_cast<Host*>(SSL_get_app_data(ssl))) --kept->connections;
  // Freed without this mark, OpenSSL would bar the connection's session,
  // which the host's other connections share, from being resumed again.
  if (clean) SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  SSL_free(ssl);
}

void SslContext::makeRoom() {
  // A host with a connection open is passed over (its connection points at
  // its entry) and comes round again later; at most one pass.
  for (size_t looked = m_hostOrder.size(); m_hosts.size() >= m_maxHosts && looked > 0; --looked) {
    const std::string key = std::move(m_hostOrder.front());
    m_hostOrder.pop_front();
    const auto host = m_hosts.find(key);
    if (host->second.connections > 0) {
      m_hostOrder.push_back(key);
      continue;
    }
    SSL_SESSION_free(host->second.session);
    m_hosts.erase(host);
  }
}

int SslContext::sessionArrived(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<SslContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  auto* kept = static_cast<Host*>(SSL_get_app_data(ssl));
  if (!self || !kept || !self->m_resumeSessions || !SSL_SESSION_is_resumable(session)) return 0;
  // A full handshake has a chain that verified: its dates bound the session.
  // A resumed one keeps the dates of the chain it was resumed from.
  if (const STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl)) {
    kept->validFrom = 0;
    kept->validUntil = std::numeric_limits<std::time_t>::max();
    for (int k = 0; k < sk_X509_num(chain); ++k) {
      const X509* certificate = sk_X509_value(chain, k);
      kept->validFrom = std::max(kept->validFrom, timeOf(X509_get0_notBefore(certificate), kept->validUntil));
      kept->validUntil = std::min(kept->validUntil, timeOf(X509_get0_notAfter(certificate), 0));
    }
  } else if (!kept->session) {
    return 0;  // no verified dates to bind it to
  }
  SSL_SESSION_free(kept->session);
  kept->session = session;  // ours now (returning 1 keeps OpenSSL's reference)
  return 1;
}

std::string SslContext::checkResumed(SSL* ssl) {
  if (!SSL_session_reused(ssl)) return {};
  auto* kept = static_cast<Host*>(SSL_get_app_data(ssl));
  const std::time_t now = std::time(nullptr);
  int error = X509_V_OK;
  if (now < kept->validFrom)
    error = X509_V_ERR_CERT_NOT_YET_VALID;
  else if (now > kept->validUntil)
    error = X509_V_ERR_CERT_HAS_EXPIRED;
  if (error == X509_V_OK) return {};
  // The next connection verifies the server's certificate afresh.
  SSL_SESSION_free(kept->session);
  kept->session = nullptr;
  return X509_verify_cert_error_string(error);
}

std::string SslContext::handshakeFailure(SSL* ssl, int error, int systemError) {
  if (ssl) {
    if (const auto* refusal = static_cast<const std::string*>(SSL_get_ex_data(ssl, refusalIndex()))) {
      ERR_clear_error();
      return *refusal;
    }
    const long verified = SSL_get_verify_result(ssl);
    const std::string text = X509_verify_cert_error_string(verified);
    if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH) {
      // Its common name would have matched once, and often does.
      const STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl);
      X509* certificate = sent && sk_X509_num(sent) > 0 ? sk_X509_value(sent, 0) : nullptr;
      if (certificate && X509_get_ext_by_NID(certificate, NID_subject_alt_name, -1) < 0)
        return "certificate has no subjectAltName: " + text;
    }
    if (verified != X509_V_OK) return text;
  }
  const std::string asked = certificateRequested(ssl) ? "the server asked for a client certificate: " : "";
  if (const unsigned long code = ERR_get_error()) {
    ERR_clear_error();
    const std::string plain = asked.empty() ? plainReason(ssl, code) : std::string();
    if (!plain.empty()) {
      const char* reason = ERR_reason_error_string(code);
      return plain + ": " + (reason ? std::string(reason) : "reason " + std::to_string(ERR_GET_REASON(code)));
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return asked + text;
  }
  if (error == SSL_ERROR_SYSCALL && systemError) return asked + std::strerror(systemError);
  return asked + "The remote host closed the connection";
}
