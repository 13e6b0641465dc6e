// ScanOptions: what a scan takes of the settings, taken once when it starts
// (the Options and Connections dialogs are disabled while it runs). The
// controller reads nothing else of the settings record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "net/proxy_config.h"
#include "settings/setting_table.h"
#include "settings/settings.h"

struct ScanOptions {
  int streamCount = setting::StreamCount.defaultValue;  // the slots used, kept within 1 to 200
  std::string requestVersion = "1.1";                   // "1.0" or "1.1"
  std::string agentText = kDefaultAgentText;            // the User-Agent text; empty sends none
  bool headRequest = setting::UseHeadRequest.defaultValue;
  int timeoutSeconds = setting::ConnectionTimeout.defaultValue;
  int maxRedirections = setting::MaxRedirections.defaultValue;
  std::vector<std::string> headerLines;  // the custom lines added to every request; empty when off

  // How real sites are treated; the defaults keep a connection a request,
  // no limit per host and every answer recorded as it comes.
  bool keepConnections = setting::keepConnections.defaultValue;        // keep a complete response's connection for the host's next request
  int perHostConnections = setting::perHostConnections.defaultValue;  // requests at once to one host; 0 = no limit
  int perHostRate = setting::perHostRate.defaultValue;                // new requests a second to one host; 0 = no limit
  int retryAfterMax = setting::retryAfterMax.defaultValue;            // retries after 429/503 with Retry-After; 0 = off

  // Which proxy carries the requests; by default none.
  int proxyMode = setting::proxyMode.defaultValue;  // a ProxyMode
  std::string proxyUrl;  // kThisProxy: the proxy, its password (if any) filled in
  std::string noProxy;   // kThisProxy: the hosts reached without it, as no_proxy lists them
  // kEnvironmentProxy: the proxy variables (name, value) as they were when
  // the scan started, only those set; read them through proxyVariable.
  std::vector<std::pair<std::string, std::string>> proxyEnvironment;
  // Send the cookies a chain's earlier hops set with its later requests.
  bool chainCookies = setting::chainCookies.defaultValue;

  // A variable of proxyEnvironment as getenv gives it: nullptr when unset.
  const char* proxyVariable(const std::string& name) const;
  // Record each https row's TLS facts (protocol, cipher, certificate issuer and expiry).
  bool tlsFacts = setting::tlsFacts.defaultValue;
  // Read the head of HTML pages a GET answers 2xx: the rows' canonical,
  // robots and title, and a meta refresh.
  bool pageSignals = setting::pageSignals.defaultValue;
  // A Refresh header (and, with pageSignals, a meta refresh) whose delay is
  // at most refreshMaxDelay seconds is the chain's next hop.
  bool followRefresh = setting::followRefresh.defaultValue;
  int refreshMaxDelay = setting::refreshMaxDelay.defaultValue;
  // The most page bytes the scan reads in all (PageReading::kScanBudgetBytes
  // unless a test says otherwise).
  std::int64_t pageBudgetBytes = std::int64_t(8) * 1024 * 1024 * 1024;
};

// The names of the proxy variables command-line tools read, in both cases.
inline constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                                  "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
// Those of the proxy variables the process's environment sets, now.
std::vector<std::pair<std::string, std::string>> readProxyEnvironment();

// The options of the settings in force: the derived values, the stream count
// brought into its range, the header lines only when they are switched on,
// the proxy variables read now when the proxy comes from the environment.
// A proxy password is not in the settings: the front end fills it in.
ScanOptions scanOptionsFrom(const Settings& settings);

// The way each request of a run goes (straight, or which proxy), as the
// options choose: from the proxy variables or the one proxy given; a message
// when they name no proxy that can be used.
std::variant<ProxyChooser, std::string> proxyChooserFor(const ScanOptions& options);

// Why text names no proxy a scan can use, for the user; "" when it names
// one. The message never repeats a password.
std::string proxyUrlProblem(std::string_view text);
// Why an exceptions list cannot be used, naming the entries that cannot be
// read; "" when every one can.
std::string noProxyProblem(std::string_view list);
