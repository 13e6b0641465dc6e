#include "scan/scan_options.h"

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
  options.tlsFacts = settings.tlsFacts;
  return options;
}
