// ResumingTlsServer: a TLS server on 127.0.0.1 that, unlike one Qt socket per
// connection, keeps one OpenSSL context for all its connections, so a
// client can resume the session an earlier connection was given (a ticket,
// or a TLS 1.2 session id). It counts the connections that resumed.
// It serves one connection at a time on its own thread; each gets the
// response after the request's blank line, then a TLS goodbye. It may ask
// for a client certificate or require one (OpenSSL's own server refusing a
// client without one), and it keeps the last request and the name its
// client indicated.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "testing/test_ca.h"

typedef struct ssl_ctx_st SSL_CTX;  // OpenSSL's

class ResumingTlsServer {
 public:
  enum class ClientCertificate { NotAsked, Asked, Required };

  // maxVersion: OpenSSL's TLS1_2_VERSION or TLS1_3_VERSION.
  ResumingTlsServer(const ServerIdentity& identity, int maxVersion, QByteArray response,
                    ClientCertificate clientCertificate = ClientCertificate::NotAsked);
  ~ResumingTlsServer();
  ResumingTlsServer(const ResumingTlsServer&) = delete;
  ResumingTlsServer& operator=(const ResumingTlsServer&) = delete;

  bool started() const { return m_listener != -1; }
  quint16 port() const { return m_port; }
  int requests() const { return m_requests; }  // connections that sent a whole request
  int resumed() const { return m_resumed; }    // of those, the ones that resumed a session
  // The last whole request received, and the host name its client indicated
  // in the handshake (empty when none).
  QByteArray lastRequest() const;
  std::string lastServerName() const;

 private:
  void serve();
  void serveOne(int fd);

  SSL_CTX* m_context = nullptr;
  QByteArray m_response;
  int m_listener = -1;
  quint16 m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::atomic<int> m_resumed{0};
  mutable std::mutex m_lastMutex;
  QByteArray m_lastRequest;
  std::string m_lastServerName;
  std::thread m_thread;
};
