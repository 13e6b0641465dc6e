// The one declaration of every setting: its built-in default, the range it is
// kept within and, for the values derived from others, how they are derived
// (settings.h). The settings files, the Options and Connections dialogs,
// trelvo-cli's flags and the scan's options all read them from here, so a
// range or a default is written once.
#pragma once

#include <algorithm>

// An integer setting: its name (the record's field, and its key where a file
// is keyed by name), its default and its inclusive range.
struct IntSetting {
  const char* key;
  int defaultValue;
  int minimum;
  int maximum;

  // The value brought into the range, as a spin box settles a typed value.
  constexpr int clamped(int value) const { return std::clamp(value, minimum, maximum); }
  constexpr bool allows(int value) const { return value >= minimum && value <= maximum; }
};

// A yes/no setting: its name and its default.
struct BoolSetting {
  const char* key;
  bool defaultValue;
};

// A one-line text setting: its name; its default is empty.
struct TextSetting {
  const char* key;
};

// The choices of the proxy setting.
enum ProxyMode : int {
  kNoProxy = 0,           // every request goes straight to its host
  kEnvironmentProxy = 1,  // http_proxy, https_proxy, all_proxy, no_proxy as set when a scan starts
  kThisProxy = 2,         // proxyUrl, except for the hosts noProxy lists
};

namespace setting {

// settings.dat, in the order of its lines.
inline constexpr IntSetting SpeedChoice{"SpeedChoice", 7, 0, 17};  // an index of SpeedChoices
inline constexpr IntSetting HttpVersionChoice{"HttpVersionChoice", 1, 0, 1};
inline constexpr IntSetting AgentPresetChoice{"AgentPresetChoice", 1, 0, 14};  // an index of AgentPresets
inline constexpr BoolSetting UseCustomAgent{"UseCustomAgent", true};
inline constexpr IntSetting FilterColumnChoice{"FilterColumnChoice", 0, 0, 12};
inline constexpr BoolSetting AddHeaderLines{"AddHeaderLines", false};
inline constexpr IntSetting MaxRedirections{"MaxRedirections", 10, 1, 100};
inline constexpr BoolSetting UseHeadRequest{"UseHeadRequest", false};
inline constexpr IntSetting ConnectionTimeout{"ConnectionTimeout", 30, 1, 180};  // seconds

// Derived from SpeedChoice (the digits of its text); trelvo-cli may set it
// directly. One request slot a stream.
inline constexpr IntSetting StreamCount{"StreamCount", 30, 1, 200};

// connections.dat, keyed by these names: how the scan treats real sites.
// Their defaults keep a connection a request and no limit per host.
inline constexpr BoolSetting keepConnections{"keepConnections", false};
inline constexpr IntSetting perHostConnections{"perHostConnections", 0, 0, 200};  // 0: no limit
inline constexpr IntSetting perHostRate{"perHostRate", 0, 0, 1000};               // new requests a second; 0: no limit
inline constexpr IntSetting retryAfterMax{"retryAfterMax", 0, 0, 10};             // retries; 0: off
// Which proxy the scan goes through, and cookies within a chain. Off by
// default: no proxy, no Cookie line.
inline constexpr IntSetting proxyMode{"proxyMode", 0, 0, 2};  // a ProxyMode
inline constexpr TextSetting proxyUrl{"proxyUrl"};             // never with a password
inline constexpr TextSetting noProxy{"noProxy"};               // the exceptions, as no_proxy lists them
inline constexpr BoolSetting chainCookies{"chainCookies", false};

// connections.dat: record each https row's TLS facts. Written to the file
// only when on, so a file saved with it off is what it always was.
inline constexpr BoolSetting tlsFacts{"tlsFacts", false};

// connections.dat: read the head of HTML pages a GET answers 2xx (title,
// canonical, robots, meta refresh), and follow a refresh of at most
// refreshMaxDelay seconds as a redirect hop. Written only when not their
// defaults (off, 0).
inline constexpr BoolSetting pageSignals{"pageSignals", false};
inline constexpr BoolSetting followRefresh{"followRefresh", false};
inline constexpr IntSetting refreshMaxDelay{"refreshMaxDelay", 0, 0, 3600};  // seconds

}  // namespace setting
