#include "scan/scan_options.h"

#include <cstdlib>

ScanOptions scanOptionsFrom(const Settings& settings) {
  ScanOptions options;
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
  return options;
}

const char* ScanOptions::proxyVariable(const std::string& name) const {
  for (const auto& [key, value] : proxyEnvironment)
    if (key == name) return value.c_str();
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> readProxyEnvironment() {
  std::vector<std::pair<std::string, std::string>> variables;
  for (const char* name : kProxyVariables)
    if (const char* value = std::getenv(name)) variables.emplace_back(name, value);
  return variables;
}
