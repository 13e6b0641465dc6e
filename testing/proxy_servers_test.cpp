// The proxies the network tests run: each started as a real program and used
// by curl to reach a fixture server, so a test that goes through them tests
// our client, not the harness.
#include "testing/proxy_servers.h"

#include <gtest/gtest.h>

#include <QFile>

#include "testing/fixture_server.h"
#include "testing/wait_for.h"

namespace {

struct CurlResult {
  int exitCode = -1;
  QByteArray output;  // stdout: the -w text
  QByteArray errors;
};

// Runs curl with arguments on the event loop (the fixture server answers on
// it), bounded.
CurlResult curl(const QStringList& arguments) {
  QProcess process;
  process.start("curl", QStringList{"-s", "-S", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20"} +
                            arguments);
  CurlResult result;
  if (!process.waitForStarted(10000)) return result;
  waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000);
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished(5000);
    return result;
  }
  result.exitCode = process.exitCode();
  result.output = process.readAllStandardOutput();
  result.errors = process.readAllStandardError();
  return result;
}

class ProxyServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRELVO_NEED_PROGRAM("curl", "curl");
    m_site.route("/page", ScriptedResponse::send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    ASSERT_TRUE(m_site.start());
  }
  FixtureServer m_site;
};

}  // namespace

TEST_F(ProxyServersTest, TinyproxyForwardsAbsoluteFormAndTunnelsWithCredentials) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TinyProxy proxy;
  ASSERT_TRUE(proxy.start({"user", "secret", {}})) << proxy.output().toStdString();
  const QString page = QString::fromStdString(m_site.url("/page"));
  const QString withCredentials = QString::fromStdString(proxy.url());

  CurlResult forwarded = curl({"-x", withCredentials, page});
  EXPECT_EQ(forwarded.output, "200") << forwarded.errors.toStdString() << proxy.output().toStdString();
  CurlResult tunnelled = curl({"-p", "-x", withCredentials, page});
  EXPECT_EQ(tunnelled.output, "200") << tunnelled.errors.toStdString();
  ASSERT_EQ(m_site.requests().size(), 2u);
  EXPECT_TRUE(proxy.output().contains("CONNECT 127.0.0.1:" + QByteArray::number(m_site.port())));

  // Without the credentials the proxy answers 407 itself.
  const QString bare = "http://127.0.0.1:" + QString::number(proxy.port());
  EXPECT_EQ(curl({"-x", bare, page}).output, "407");
  EXPECT_EQ(m_site.requests().size(), 2u);
}

TEST_F(ProxyServersTest, TinyproxyRefusesATunnelToAPortItDoesNotAllow) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TinyProxy proxy;
  ASSERT_TRUE(proxy.start({"", "", {443}})) << proxy.output().toStdString();
  const CurlResult refused = curl({"-p", "-x", QString::fromStdString(proxy.url()), QString::fromStdString(m_site.url("/page"))});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_TRUE(refused.errors.contains("403")) << refused.errors.toStdString();
  EXPECT_TRUE(m_site.requests().empty());
}

TEST_F(ProxyServersTest, HttpsProxySpeaksTlsWithTheTestCaAndHandsOnToTinyproxy) {
  TRELVO_NEED_PROGRAM("tinyproxy", "tinyproxy");
  TRELVO_NEED_PROGRAM("socat", "socat");
  TestCa ca;
  HttpsProxy proxy;
  ASSERT_TRUE(proxy.start(ca.issueServerIdentity(), {"user", "pw", {}})) << proxy.output().toStdString();
  QTemporaryDir folder;
  QFile caFile(folder.filePath("ca.pem"));
  ASSERT_TRUE(caFile.open(QIODevice::WriteOnly));
  caFile.write(ca.certificate().toPem());
  caFile.close();
  const CurlResult result = curl({"--proxy-cacert", caFile.fileName(), "-x", QString::fromStdString(proxy.url()),
                                  QString::fromStdString(m_site.url("/page"))});
  EXPECT_EQ(result.output, "200") << result.errors.toStdString() << proxy.output().toStdString();
  EXPECT_EQ(m_site.requests().size(), 1u);
  // The proxy's certificate is checked: without the CA curl refuses it.
  const CurlResult untrusted =
      curl({"-x", QString::fromStdString(proxy.url()), QString::fromStdString(m_site.url("/page"))});
  EXPECT_NE(untrusted.exitCode, 0);
  EXPECT_EQ(m_site.requests().size(), 1u);
}

TEST_F(ProxyServersTest, MicrosocksConnectsByNameAndByAddressWithTheRightPasswordOnly) {
  TRELVO_NEED_PROGRAM("microsocks", "microsocks");
  Socks5Proxy proxy;
  ASSERT_TRUE(proxy.start("user", "pw")) << proxy.output().toStdString();
  EXPECT_EQ(curl({"-x", QString::fromStdString(proxy.url(true)), QString::fromStdString(m_site.url("/page", "localhost"))}).output,
            "200");
  EXPECT_EQ(curl({"-x", QString::fromStdString(proxy.url(false)), QString::fromStdString(m_site.url("/page"))}).output,
            "200");
  EXPECT_EQ(m_site.requests().size(), 2u);
  const QString wrong = "socks5h://user:wrong@127.0.0.1:" + QString::number(proxy.port());
  EXPECT_NE(curl({"-x", wrong, QString::fromStdString(m_site.url("/page"))}).exitCode, 0);
  EXPECT_EQ(m_site.requests().size(), 2u);
}
