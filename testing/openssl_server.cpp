#include "testing/openssl_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

OpensslServer::OpensslServer() { m_process.setProcessChannelMode(QProcess::MergedChannels); }

OpensslServer::~OpensslServer() {
  if (m_process.state() != QProcess::NotRunning) {
    m_process.kill();  // this process's own child, by its id
    m_process.waitForFinished(5000);
  }
}

QString OpensslServer::write(const QString& name, const QByteArray& bytes) const {
  QFile out(file(name));
  if (out.open(QIODevice::WriteOnly)) out.write(bytes);
  return out.fileName();
}

QStringList OpensslServer::identityOptions(const ServerIdentity& identity) const {
  QStringList options{"-cert", write("server.pem", identity.certificate.toPem()), "-key",
                      write("server.key", identity.key.toPem())};
  if (!identity.chain.isEmpty()) {
    QByteArray chain;
    for (const QSslCertificate& certificate : identity.chain) chain += certificate.toPem();
    options << "-cert_chain" << write("chain.pem", chain);
  }
  return options;
}

bool OpensslServer::start(const QStringList& options, const QProcessEnvironment& environment) {
  if (!m_folder.isValid()) return false;
  if (!environment.isEmpty()) m_process.setProcessEnvironment(environment);
  m_process.setWorkingDirectory(m_folder.path());
  m_process.start("openssl", QStringList{"s_server", "-accept", "127.0.0.1:0", "-www"} + options);
  if (!m_process.waitForStarted(10000)) return false;
  // It names the port it listens on in a line "ACCEPT 127.0.0.1:PORT".
  static const QRegularExpression accept("ACCEPT 127\\.0\\.0\\.1:(\\d+)");
  const QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
    m_process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
    m_output += m_process.readAll();
    const QRegularExpressionMatch found = accept.match(QString::fromLatin1(m_output));
    if (found.hasMatch()) {
      m_port = static_cast<quint16>(found.captured(1).toUInt());
      return true;
    }
  }
  m_output += m_process.readAll();
  return false;
}

std::string OpensslServer::url(const std::string& host, const std::string& target) const {
  return "https://" + host + ":" + std::to_string(m_port) + target;
}

QByteArray OpensslServer::output() {
  m_output += m_process.readAll();
  return m_output;
}

bool runOpenssl(const QString& folder, const QStringList& arguments) {
  QProcess tool;
  tool.setWorkingDirectory(folder);
  tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  tool.start("openssl", arguments);
  return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}
