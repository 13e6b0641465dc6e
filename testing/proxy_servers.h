// ProxyServers: real proxy programs for tests, each a child process on
// 127.0.0.1 with its own configuration in a temporary folder, stopped by its
// process id when the object goes: tinyproxy as the HTTP proxy (absolute-form
// requests and CONNECT, Basic credentials), socat's TLS listener in front of
// a tinyproxy as the HTTPS proxy, microsocks as the SOCKS5 proxy.
//
// A program that is not installed fails the test with a message naming its
// Debian package (build.sh installs them); with TRELVO_ALLOW_MISSING_PROXIES=1
// in the environment the test is skipped instead, saying which and why:
//   TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_ca.h"

// Why program cannot be run, naming the Debian package that brings it;
// empty when it is on the PATH.
std::string missingProgram(const char* program, const char* package);
// TRELVO_ALLOW_MISSING_PROXIES=1 is set: a missing proxy program skips its
// test rather than failing it.
bool missingProxiesAllowed();

// In a GoogleTest test: stops the test when program is missing, failing it
// unless missing proxies are allowed.
#define TRELVO_NEED_PROGRAM(program, package)                                              \
  do {                                                                                     \
    const std::string trelvoMissing = missingProgram(program, package);                    \
    if (!trelvoMissing.empty()) {                                                          \
      if (missingProxiesAllowed()) GTEST_SKIP() << trelvoMissing << " (allowed by TRELVO_ALLOW_MISSING_PROXIES=1)"; \
      FAIL() << trelvoMissing;                                                             \
    }                                                                                      \
  } while (false)

// Waits (bounded, blocking: the server is another process) until something
// accepts connections on 127.0.0.1:port, while process, when given, still
// runs; whether it does.
bool waitUntilAccepting(quint16 port, const QProcess* process = nullptr, int timeoutMs = 20000);

// One proxy program as a child process, with its folder.
class ProxyProcess {
 public:
  ProxyProcess();
  virtual ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  quint16 port() const { return m_port; }
  // What the program printed (its log), for a test's checks and messages.
  QByteArray output();
  // The process id, while it runs.
  qint64 processId() const { return m_process.processId(); }

 protected:
  // Starts program with the arguments arguments(port) make, on a free port
  // the system named, and waits until it accepts; a port taken meanwhile by
  // another program is tried again with a new one.
  bool startOnFreePort(const QString& program, const std::function<QStringList(quint16)>& arguments);
  // Starts program and reads the port it names in its output (a match of
  // portPattern's first group).
  bool startReadingPort(const QString& program, const QStringList& arguments, const QString& portPattern);
  QString write(const QString& name, const QByteArray& bytes) const;

  QTemporaryDir m_folder;
  QProcess m_process;
  QByteArray m_output;
  quint16 m_port = 0;
};

// The credentials a proxy demands, and what else it allows.
struct ProxyAccess {
  std::string user;      // empty: no credentials asked
  std::string password;
  // The ports CONNECT may reach; empty: any.
  std::vector<quint16> connectPorts;
};

// tinyproxy: an HTTP proxy taking absolute-form requests and CONNECT.
class TinyProxy : public ProxyProcess {
 public:
  bool start(const ProxyAccess& access = {});
  // "http://[user:password@]127.0.0.1:port".
  std::string url() const;

 private:
  ProxyAccess m_access;
};

// An HTTPS proxy: socat's TLS listener with identity, each connection handed
// on to a tinyproxy of its own.
class HttpsProxy : public ProxyProcess {
 public:
  bool start(const ServerIdentity& identity, const ProxyAccess& access = {});
  // "https://[user:password@]localhost:port" (the identity names localhost).
  std::string url() const;
  TinyProxy& inner() { return m_inner; }

 private:
  TinyProxy m_inner;
  ProxyAccess m_access;
};

// microsocks: a SOCKS5 proxy, with user name and password when given.
class Socks5Proxy : public ProxyProcess {
 public:
  bool start(const std::string& user = {}, const std::string& password = {});
  // "socks5h://[user:password@]127.0.0.1:port" (socks5:// when not byName).
  std::string url(bool byName = true) const;

 private:
  std::string m_user;
  std::string m_password;
};
