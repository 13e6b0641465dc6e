#include "shell/proxy_password.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

#include "base/proxy_url.h"
#include "shell/user_prompts.h"

namespace {

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

}  // namespace

ProxyPasswords::ProxyPasswords(UserPrompts& prompts, QWidget* window)
    : QObject(nullptr), m_prompts(prompts), m_window(window) {}

void ProxyPasswords::store(const std::string& url, const std::string& password) {
  m_session[url] = password;
  auto* job = new QKeychain::WritePasswordJob(QString::fromUtf8(kService), this);
  job->setKey(Local(url));
  job->setTextData(QString::fromUtf8(password.c_str()));
  // Never a plain file beside the settings when no store answers.
  job->setInsecureFallback(false);
  connect(job, &QKeychain::Job::finished, this, [this, url](QKeychain::Job* done) {
    const bool stored = done->error() == QKeychain::NoError;
    if (!stored)
      m_prompts.showMessage(m_window, QStringLiteral("The password of the proxy %1 could not be kept in the desktop's "
                                                     "secret store (%2). Trelvo keeps it until it closes and asks "
                                                     "for it at the first scan after the next start.")
                                          .arg(Local(url), done->errorString()));
    emit storeFinished(stored);
  });
  job->start();
}

bool ProxyPasswords::prepare(const std::string& url) {
  if (proxyUserName(url).empty() || m_session.count(url)) return true;
  if (const auto stored = readSecretStore(url)) {
    m_session[url] = *stored;
    return true;
  }
  const auto typed = m_prompts.askPassword(
      m_window, QStringLiteral("The password of the proxy %1 (kept until Trelvo closes):").arg(Local(url)));
  if (!typed) return false;
  m_session[url] = typed->toUtf8().toStdString();
  return true;
}

std::string ProxyPasswords::withPassword(const std::string& url) const {
  const auto found = m_session.find(url);
  return found == m_session.end() ? url : withProxyPassword(url, found->second);
}

std::optional<std::string> ProxyPasswords::readSecretStore(const std::string& url) {
  // The store answers through the event loop. This runs only as a scan is
  // being started by the user, never inside a client event or a timer.
  QKeychain::ReadPasswordJob job(QString::fromUtf8(kService));
  job.setAutoDelete(false);
  job.setKey(Local(url));
  QEventLoop loop;
  bool finished = false;
  connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  job.start();
  if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (job.error() != QKeychain::NoError) return std::nullopt;
  return job.textData().toUtf8().toStdString();
}
