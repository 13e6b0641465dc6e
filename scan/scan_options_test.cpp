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

}  // namespace
