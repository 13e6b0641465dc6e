// ProxyPasswords against a real secret store: gnome-keyring's Secret Service
// on a D-Bus session of the test's own, with its keyrings in a temporary
// home (testing/with_secret_service.sh starts both). A password stored in
// one session of the window is found by the next without asking.
#include "shell/proxy_password.h"

#include <QSignalSpy>
#include <QtTest>

#include "shell/recording_user_prompts.h"

class ProxyPasswordTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (qEnvironmentVariable("TRELVO_SECRET_SERVICE") != QLatin1String("private"))
      QFAIL("run through testing/with_secret_service.sh, which gives the test a secret store of its own");
  }

  void aStoredPasswordIsFoundByTheNextSessionWithoutAsking() {
    const std::string url = "http://bob@127.0.0.1:3128";
    RecordingPrompts prompts;
    {
      ProxyPasswords first(prompts, nullptr);
      QSignalSpy stored(&first, &ProxyPasswords::storeFinished);
      first.store(url, "hunter 2");
      QVERIFY(stored.wait(20000));
      QVERIFY2(stored.first().first().toBool(), qPrintable(prompts.messages.join(QLatin1Char('\n'))));
    }
    QVERIFY(prompts.messages.isEmpty());

    ProxyPasswords next(prompts, nullptr);
    QCOMPARE(next.withPassword(url), url);
    QVERIFY(next.prepare(url));
    QVERIFY(prompts.passwordQuestions.isEmpty());
    QCOMPARE(next.withPassword(url), std::string("http://bob:hunter%202@127.0.0.1:3128"));

    // Another user name of the same proxy is another entry: asked for.
    prompts.passwords << QStringLiteral("other");
    QVERIFY(next.prepare("http://eve@127.0.0.1:3128"));
    QCOMPARE(prompts.passwordQuestions.size(), 1);
    QCOMPARE(next.withPassword("http://eve@127.0.0.1:3128"), std::string("http://eve:other@127.0.0.1:3128"));
  }
};

QTEST_MAIN(ProxyPasswordTest)
#include "proxy_password_test.moc"
