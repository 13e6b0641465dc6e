/*
 * Answers TLS connections one after another with the same fixed response. The constructor loads
 * the identity into the shared context, binds a loopback port and starts the thread last; when a
 * step before that fails, no thread runs and m_listener stays -1. serve() accepts and sets the
 * time limits, serveOne() does the handshake, the reading, the answer and the bookkeeping. Tests
 * read the results while the thread writes them, so the counters are atomic and the last request
 * and name share a mutex.
 */
#include "testing/resuming_tls_server.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>

ResumingTlsServer::ResumingTlsServer(const ServerIdentity& identity, int maxVersion, QByteArray response,
                                     ClientCertificate clientCertificate)
    : m_response(std::move(response)) {
  // OpenSSL writes with write(): a client that has gone must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  m_context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_max_proto_version(m_context, maxVersion);
  // A certificate, were one sent, would be taken whatever it is: what the
  // tests look at is the request for one.
  if (clientCertificate == ClientCertificate::Asked)
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
  else if (clientCertificate == ClientCertificate::Required)
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       [](int, X509_STORE_CTX*) { return 1; });
  // The identity crosses from Qt to OpenSSL as PEM text. BIO_new_mem_buf() does not copy, so both
  // byte arrays must outlive their BIOs.
  const QByteArray certificatePem = identity.certificate.toPem();
  const QByteArray keyPem = identity.key.toPem();
  BIO* certificateBio = BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size()));
  BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size()));
  X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  const bool loaded = certificate && key && SSL_CTX_use_certificate(m_context, certificate) == 1 &&
                      SSL_CTX_use_PrivateKey(m_context, key) == 1;
  // The context holds its own references by now, so these are released whether loading succeeded
  // or not; the free functions accept null.
  X509_free(certificate);
  EVP_PKEY_free(key);
  BIO_free(certificateBio);
  BIO_free(keyBio);
  if (!loaded) return;

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, which lets the kernel pick a free one; getsockname() then reads the choice
  // back into the same structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener == -1 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener != -1) ::close(listener);
    return;
  }
  // Set once the socket is listening, so started() is false after any failure, and before the
  // thread exists, which reads it without a lock.
  m_listener = listener;
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

ResumingTlsServer::~ResumingTlsServer() {
  m_stop = true;
  // The thread uses the listener and the context, so it must have ended before either is released.
  // An idle server notices m_stop within about 50 ms; one in a connection finishes that first.
  if (m_thread.joinable()) m_thread.join();
  if (m_listener != -1) ::close(m_listener);
  SSL_CTX_free(m_context);
}

QByteArray ResumingTlsServer::lastRequest() const {
  const std::lock_guard<std::mutex> lock(m_lastMutex);
  return m_lastRequest;
}

std::string ResumingTlsServer::lastServerName() const {
  const std::lock_guard<std::mutex> lock(m_lastMutex);
  return m_lastServerName;
}

void ResumingTlsServer::serve() {
  while (!m_stop) {
    pollfd waiting{m_listener, POLLIN, 0};
    if (::poll(&waiting, 1, 50) != 1) continue;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd == -1) continue;
    // A client that stops talking cannot hold the server for long.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    serveOne(fd);
    ::close(fd);
  }
}

void ResumingTlsServer::serveOne(int fd) {
  SSL* ssl = SSL_new(m_context);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    QByteArray request;
    char buffer[4096];
    // The blank line may arrive split over two reads, such as "\r\n\r" and then "\n", so the whole
    // text so far is searched. A body is not waited for.
    while (!request.contains("\r\n\r\n")) {
      const int received = SSL_read(ssl, buffer, sizeof buffer);
      if (received <= 0) break;
      request.append(buffer, received);
    }
    if (request.contains("\r\n\r\n")) {
      {
        const std::lock_guard<std::mutex> lock(m_lastMutex);
        m_lastRequest = request;
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        m_lastServerName = name ? name : "";
      }
      // m_requests goes up last, so a test that sees the new count also finds this connection in
      // resumed(), lastRequest() and lastServerName().
      if (SSL_session_reused(ssl)) ++m_resumed;
      ++m_requests;
      SSL_write(ssl, m_response.constData(), static_cast<int>(m_response.size()));
      SSL_shutdown(ssl);
    }
  }
  SSL_free(ssl);
}
