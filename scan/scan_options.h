// ScanOptions: what a scan takes of the settings, taken once when it starts
// (the Options and Connections dialogs are disabled while it runs). The
// controller reads nothing else of the settings record.
#pragma once

#include <string>
#include <vector>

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

  // Record each https row's TLS facts (protocol, cipher, certificate issuer and expiry).
  bool tlsFacts = setting::tlsFacts.defaultValue;
};

// The options of the settings in force: the derived values, the stream count
// brought into its range, the header lines only when they are switched on.
ScanOptions scanOptionsFrom(const Settings& settings);
