// OpensslServer: OpenSSL's own test server (`openssl s_server -www`, which
// answers a GET with a small page) on 127.0.0.1, on a port the system picks,
// for what the in-process servers do not do: stapled OCSP answers, anonymous
// suites, old protocol versions. Its files live in a temporary folder; the
// server is stopped by its process id when the object goes.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <string>

#include "testing/test_ca.h"

class OpensslServer {
 public:
  OpensslServer();
  ~OpensslServer();
  OpensslServer(const OpensslServer&) = delete;
  OpensslServer& operator=(const OpensslServer&) = delete;

  // The path of name in the server's folder.
  QString file(const QString& name) const { return m_folder.filePath(name); }
  // Writes bytes to name in the folder; returns its path.
  QString write(const QString& name, const QByteArray& bytes) const;
  // Writes the identity's certificate, key and chain to the folder; returns
  // the s_server options that serve them.
  QStringList identityOptions(const ServerIdentity& identity) const;
  // Starts `openssl s_server -www` with these further options and waits
  // (bounded) until it listens. environment: the server's, when not empty.
  bool start(const QStringList& options, const QProcessEnvironment& environment = {});
  quint16 port() const { return m_port; }
  std::string url(const std::string& host = "localhost", const std::string& target = "/") const;
  // What the server printed (its errors included), for a failing test's message.
  QByteArray output();

 private:
  QTemporaryDir m_folder;
  QProcess m_process;
  QByteArray m_output;
  quint16 m_port = 0;
};

// Runs the openssl command line tool in folder; true when it exits with 0.
bool runOpenssl(const QString& folder, const QStringList& arguments);
