// What a scan takes of the proxy and cookie settings when it starts.
#include "scan/scan_options.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Sets the proxy variables for one test and restores them after it.
class ProxyVariables {
 public:
  ProxyVariables() {
    for (const char* name : kProxyVariables)
      if (const char* value = std::getenv(name)) m_saved.emplace_back(name, value);
    for (const char* name : kProxyVariables) unsetenv(name);
  }
  ~ProxyVariables() {
    for (const char* name : kProxyVariables) unsetenv(name);
    for (const auto& [name, value] : m_saved) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST(ScanOptions, TheProxyOfTheModeInForce) {
  ProxyVariables scope;
  setenv("https_proxy", "http://envproxy:3128", 1);
  setenv("NO_PROXY", "localhost", 1);
  Settings settings;
  settings.proxyUrl = "http://bob@proxy:8080";
  settings.noProxy = ".internal";

  // None: nothing of the proxy reaches the scan, the URL kept aside included.
  ScanOptions options = scanOptionsFrom(settings);
  EXPECT_EQ(options.proxyMode, kNoProxy);
  EXPECT_EQ(options.proxyUrl, "");
  EXPECT_TRUE(options.proxyEnvironment.empty());
  EXPECT_FALSE(options.chainCookies);

  settings.proxyMode = kThisProxy;
  settings.chainCookies = true;
  options = scanOptionsFrom(settings);
  EXPECT_EQ(options.proxyMode, kThisProxy);
  EXPECT_EQ(options.proxyUrl, "http://bob@proxy:8080");
  EXPECT_EQ(options.noProxy, ".internal");
  EXPECT_TRUE(options.proxyEnvironment.empty());
  EXPECT_TRUE(options.chainCookies);

  // From the environment: the variables as they are when the scan starts,
  // a later change not seen by that scan.
  settings.proxyMode = kEnvironmentProxy;
  options = scanOptionsFrom(settings);
  setenv("https_proxy", "http://later:1", 1);
  EXPECT_EQ(options.proxyUrl, "");
  EXPECT_EQ(options.noProxy, "");
  EXPECT_STREQ(options.proxyVariable("https_proxy"), "http://envproxy:3128");
  EXPECT_STREQ(options.proxyVariable("NO_PROXY"), "localhost");
  EXPECT_EQ(options.proxyVariable("http_proxy"), nullptr);
  EXPECT_EQ(options.proxyVariable("no_proxy"), nullptr);
  EXPECT_STREQ(scanOptionsFrom(settings).proxyVariable("https_proxy"), "http://later:1");
}

TEST(ScanOptions, ProxyProblemsAreToldWithoutThePassword) {
  const struct {
    const char* text;
    const char* problem;  // a part of the message; "" for none
  } cases[] = {
      {"http://bob:hunter2@proxy.example.com:3128", ""},
      {"  socks5h://[::1]:1080/ ", ""},
      {"", "Enter the proxy's URL"},
      {"  ", "Enter the proxy's URL"},
      {"ftp://bob:hunter2@proxy:21", "The proxy \"ftp://bob@proxy:21\" has the scheme \"ftp\""},
      {"http://bob:hunter2@:3128", "The proxy \"http://bob@:3128\" names no host"},
      {"http://bob:hunter2@proxy:65536", "a port is a number from 1 to 65535"},
      {"http://bob:hunter2@proxy:3128/path", "names a path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string problem = proxyUrlProblem(c.text);
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_EQ(problem.find("hunter2"), std::string::npos) << problem;
    }
  }
  EXPECT_EQ(noProxyProblem("localhost, .internal, 10.0.0.0/8, [::1]:8080, *"), "");
  EXPECT_EQ(noProxyProblem(""), "");
  const std::string unread = noProxyProblem("localhost,10.0.0.0/40,host:0");
  EXPECT_NE(unread.find("\"10.0.0.0/40\", \"host:0\""), std::string::npos) << unread;
}

}  // namespace
