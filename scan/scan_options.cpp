/*
 * Turns the settings record into the fixed set of options a scan runs with, and checks the proxy
 * texts a user types. scanOptionsFrom copies the values and, in environment mode, stores the proxy
 * variables; proxyChooserFor later reads that stored copy, not the live environment. The front end
 * has to fill in a proxy password between these two calls.
 */
#include "scan/scan_options.h"

#include <cstdlib>
#include <variant>

#include "base/proxy_url.h"
#include "net/proxy_config.h"

ScanOptions scanOptionsFrom(const Settings& settings) {
  ScanOptions options;
  // Only this number is brought into range here, so 500 streams become 200; the others are copied
  // as they stand.
  options.streamCount = setting::StreamCount.clamped(settings.StreamCount);
  options.requestVersion = settings.RequestVersion;
  options.agentText = settings.AgentText;
  options.headRequest = settings.UseHeadRequest;
  options.timeoutSeconds = settings.ConnectionTimeout;
  options.maxRedirections = settings.MaxRedirections;
  if (settings.AddHeaderLines) options.headerLines = settings.CustomHeaderLines();
  options.keepConnections = settings.keepConnections;
  options.perHostConnections = settings.perHostConnections;
  options.perHostRate = settings.perHostRate;
  options.retryAfterMax = settings.retryAfterMax;
  options.proxyMode = settings.proxyMode;
  if (settings.proxyMode == kThisProxy) {
    options.proxyUrl = settings.proxyUrl;
    options.noProxy = settings.noProxy;
  } else if (settings.proxyMode == kEnvironmentProxy) {
    options.proxyEnvironment = readProxyEnvironment();
  }
  options.chainCookies = settings.chainCookies;
  options.tlsFacts = settings.tlsFacts;
  options.pageSignals = settings.pageSignals;
  options.followRefresh = settings.followRefresh;
  options.refreshMaxDelay = settings.refreshMaxDelay;
  return options;
}

// The pointer leads into proxyEnvironment's own string, so it holds only while that vector is
// unchanged and alive.
const char* ScanOptions::proxyVariable(const std::string& name) const {
  for (const auto& [key, value] : proxyEnvironment)
    if (key == name) return value.c_str();
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> readProxyEnvironment() {
  std::vector<std::pair<std::string, std::string>> variables;
  // A variable set to an empty text is kept with an empty value; only an unset one is left out.
  for (const char* name : kProxyVariables)
    if (const char* value = std::getenv(name)) variables.emplace_back(name, value);
  return variables;
}

std::string proxyUrlProblem(std::string_view text) {
  // Read without its password, which the messages would quote.
  const auto parsed = parseProxyUrl(withoutProxyPassword(text));
  if (std::holds_alternative<std::monostate>(parsed)) return "Enter the proxy's URL, for example http://proxy.example.com:3128";
  if (const auto* problem = std::get_if<std::string>(&parsed)) return *problem;
  return {};
}

std::string noProxyProblem(std::string_view list) {
  const std::vector<std::string> unread = NoProxyList().parse(list);
  if (unread.empty()) return {};
  std::string names;
  // Quotes and joins the entries: a and b give "a", "b".
  for (const std::string& entry : unread) names += (names.empty() ? "\"" : ", \"") + entry + "\"";
  return "These exceptions are no host name, address or range (with a port from 1 to 65535): " + names;
}

std::variant<ProxyChooser, std::string> proxyChooserFor(const ScanOptions& options) {
  // Any other mode passes this default choice on unchanged.
  ProxyChoice choice;
  if (options.proxyMode == kEnvironmentProxy)
    choice = proxyFromEnvironment([&options](const char* name) { return options.proxyVariable(name); });
  else if (options.proxyMode == kThisProxy)
    choice = oneProxy(options.proxyUrl, options.noProxy);
  return ProxyChooser::make(choice);
}
