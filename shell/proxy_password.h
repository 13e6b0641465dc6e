// ProxyPasswords: where the window keeps proxy passwords. Each goes to the
// desktop's secret store (service "trelvo", key the proxy URL without its
// password), never to a settings file. Where no secret store answers, it is
// kept in memory until the window closes, and asked for at the first scan
// that needs it.
//
// prompts and window must outlive it.
#pragma once

#include <QObject>
#include <map>
#include <optional>
#include <string>

class QWidget;
class UserPrompts;

class ProxyPasswords : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kService = "trelvo";

  ProxyPasswords(UserPrompts& prompts, QWidget* window);

  // Keeps password for url (a URL without password): in memory at once, and
  // in the secret store; when the store refuses it, the user is told that it
  // is kept for this session only.
  void store(const std::string& url, const std::string& password);
  // Makes sure the password of url is at hand for a scan about to start:
  // from memory, else from the secret store (waiting for its answer), else
  // asked of the user. A URL without a user name needs none. Returns false
  // when the user cancels the question.
  bool prepare(const std::string& url);
  // url with its password filled in when one is at hand; unchanged otherwise.
  std::string withPassword(const std::string& url) const;

 signals:
  // A secret store's job has ended, for tests: whether it succeeded.
  void storeFinished(bool stored);

 private:
  std::optional<std::string> readSecretStore(const std::string& url);

  UserPrompts& m_prompts;
  QWidget* m_window;
  std::map<std::string, std::string> m_session;  // URL without password -> password
};
