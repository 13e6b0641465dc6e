#include "testing/proxy_servers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdlib>

namespace {

// A port nothing listens on now; the program told to use it may find it
// taken by then, and is then started again on another.
quint16 freeLoopbackPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

std::string credentialsPart(const std::string& user, const std::string& password) {
  if (user.empty()) return {};
  return user + (password.empty() ? "" : ":" + password) + "@";
}

}  // namespace

std::string missingProgram(const char* program, const char* package) {
  if (!QStandardPaths::findExecutable(program).isEmpty()) return {};
  return std::string(program) + " is not installed: it comes with the Debian package " + package +
         " (./build.sh installs it)";
}

bool missingProxiesAllowed() {
  const char* allow = std::getenv("TRELVO_ALLOW_MISSING_PROXIES");
  return allow && std::string(allow) == "1";
}

bool waitUntilAccepting(quint16 port, const QProcess* process, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (process && process->state() == QProcess::NotRunning) return false;
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    if (probe.waitForConnected(500)) {
      probe.abort();
      // Whoever accepted, it is ours only while ours still runs.
      return !process || process->state() == QProcess::Running;
    }
    QThread::msleep(20);
  }
  return false;
}

ProxyProcess::ProxyProcess() { m_process.setProcessChannelMode(QProcess::MergedChannels); }

ProxyProcess::~ProxyProcess() {
  if (m_process.state() != QProcess::NotRunning) {
    m_process.kill();  // this process's own child, by its id
    m_process.waitForFinished(5000);
  }
}

QByteArray ProxyProcess::output() {
  m_output += m_process.readAll();
  return m_output;
}

QString ProxyProcess::write(const QString& name, const QByteArray& bytes) const {
  QFile out(m_folder.filePath(name));
  if (out.open(QIODevice::WriteOnly)) out.write(bytes);
  return out.fileName();
}

bool ProxyProcess::startOnFreePort(const QString& program, const std::function<QStringList(quint16)>& arguments) {
  if (!m_folder.isValid()) return false;
  m_process.setWorkingDirectory(m_folder.path());
  for (int attempt = 0; attempt < 5; ++attempt) {
    const quint16 port = freeLoopbackPort();
    if (port == 0) return false;
    m_process.start(program, arguments(port));
    if (!m_process.waitForStarted(10000)) return false;
    if (waitUntilAccepting(port, &m_process)) {
      m_port = port;
      return true;
    }
    output();
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  return false;
}

bool ProxyProcess::startReadingPort(const QString& program, const QStringList& arguments, const QString& portPattern) {
  if (!m_folder.isValid()) return false;
  m_process.setWorkingDirectory(m_folder.path());
  m_process.start(program, arguments);
  if (!m_process.waitForStarted(10000)) return false;
  const QRegularExpression pattern(portPattern);
  const QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
    m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 500)));
    m_output += m_process.readAll();
    const QRegularExpressionMatch found = pattern.match(QString::fromLatin1(m_output));
    if (found.hasMatch()) {
      m_port = static_cast<quint16>(found.captured(1).toUInt());
      return waitUntilAccepting(m_port, &m_process);
    }
  }
  return false;
}

bool TinyProxy::start(const ProxyAccess& access) {
  m_access = access;
  return startOnFreePort("tinyproxy", [this](quint16 port) {
    // Allow only ourselves; log each request, so a test can see what came.
    QByteArray config = "Port " + QByteArray::number(port) +
                        "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 200\nLogLevel Connect\n";
    if (!m_access.user.empty())
      config += "BasicAuth " + QByteArray::fromStdString(m_access.user) + " " +
                QByteArray::fromStdString(m_access.password) + "\n";
    // Without ConnectPort lines CONNECT may reach any port.
    for (quint16 allowed : m_access.connectPorts) config += "ConnectPort " + QByteArray::number(allowed) + "\n";
    return QStringList{"-d", "-c", write("tinyproxy.conf", config)};
  });
}

std::string TinyProxy::url() const {
  return "http://" + credentialsPart(m_access.user, m_access.password) + "127.0.0.1:" + std::to_string(port());
}

bool HttpsProxy::start(const ServerIdentity& identity, const ProxyAccess& access) {
  m_access = access;
  if (!m_inner.start(access)) return false;
  // socat reads the certificate file as a chain: the server's certificate,
  // the intermediates, then the key.
  QByteArray pem = identity.certificate.toPem();
  for (const QSslCertificate& certificate : identity.chain) pem += certificate.toPem();
  const QString listen =
      "OPENSSL-LISTEN:0,bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + write("proxy.pem", pem + identity.key.toPem());
  // socat names the port the system gave it: "listening on AF=2 127.0.0.1:PORT".
  return startReadingPort("socat", {"-d", "-d", listen, "TCP:127.0.0.1:" + QString::number(m_inner.port())},
                          "listening on AF=2 127\\.0\\.0\\.1:(\\d+)");
}

std::string HttpsProxy::url() const {
  return "https://" + credentialsPart(m_access.user, m_access.password) + "localhost:" + std::to_string(port());
}

bool Socks5Proxy::start(const std::string& user, const std::string& password) {
  m_user = user;
  m_password = password;
  return startOnFreePort("microsocks", [this](quint16 port) {
    QStringList arguments{"-i", "127.0.0.1", "-p", QString::number(port)};
    if (!m_user.empty()) arguments << "-u" << QString::fromStdString(m_user) << "-P" << QString::fromStdString(m_password);
    return arguments;
  });
}

std::string Socks5Proxy::url(bool byName) const {
  return std::string(byName ? "socks5h://" : "socks5://") + credentialsPart(m_user, m_password) + "127.0.0.1:" +
         std::to_string(port());
}
