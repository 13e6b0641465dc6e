// The request and scan settings with their values, the values derived from
// them, and the one-line summary for the status bar. Defaults and ranges are
// declared in setting_table.h; this plain record holds the values in force.
// The scan takes what it needs of them when it starts (scan/scan_options.h).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/version.h"
#include "settings/setting_table.h"

// The speed list: "Use N streams" texts; StreamCount is the digits of the
// selected one.
extern const std::array<const char*, 18> SpeedChoices;

struct AgentPreset {
  const char* name;   // shown in the preset list
  const char* agent;  // the User-Agent text it sends
};
// The agent presets in list order; preset 1 ("Google") is the default.
extern const std::array<AgentPreset, 15> AgentPresets;

// The custom agent text of a first start, and the replacement for an empty one.
inline constexpr const char* kDefaultAgentText = "Trelvo v" TRELVO_VERSION;
// The number of entries of the filter bar's remembered texts.
constexpr int kFilterTextCount = 21;
// The number of choices of the filter-by list ("Don't Filter" and twelve columns).
constexpr int kFilterChoiceCount = setting::FilterColumnChoice.maximum + 1;
static_assert(setting::SpeedChoice.maximum + 1 == int(SpeedChoices.size()));
static_assert(setting::AgentPresetChoice.maximum + 1 == int(AgentPresets.size()));

// The Raw Header window's place, size and visibility (settings2.dat).
struct RawHeaderPlace {
  int left = 571;
  int top = 196;
  int width = 379;
  int height = 296;
  bool visible = false;
};

struct Settings {
  // Holders (the Options dialog's controls later).
  int SpeedChoice = setting::SpeedChoice.defaultValue;
  int HttpVersionChoice = setting::HttpVersionChoice.defaultValue;  // 0 "HTTP/1.0", 1 "HTTP/1.1"
  int AgentPresetChoice = setting::AgentPresetChoice.defaultValue;
  bool UseCustomAgent = setting::UseCustomAgent.defaultValue;
  std::string CustomAgentText = kDefaultAgentText;
  int FilterColumnChoice = setting::FilterColumnChoice.defaultValue;  // the filter-by list; 0 is "Don't Filter"
  bool AddHeaderLines = setting::AddHeaderLines.defaultValue;
  int MaxRedirections = setting::MaxRedirections.defaultValue;
  bool UseHeadRequest = setting::UseHeadRequest.defaultValue;
  int ConnectionTimeout = setting::ConnectionTimeout.defaultValue;  // seconds
  // The custom header memo's text, lines separated by CR LF.
  std::string customHeaderText;
  // The read-only preset box: the selected preset's agent string.
  std::string presetAgentText = AgentPresets[1].agent;

  // How the scan treats real sites (connections.dat; the Connections dialog).
  bool keepConnections = setting::keepConnections.defaultValue;
  int perHostConnections = setting::perHostConnections.defaultValue;
  int perHostRate = setting::perHostRate.defaultValue;
  int retryAfterMax = setting::retryAfterMax.defaultValue;
  int proxyMode = setting::proxyMode.defaultValue;  // a ProxyMode
  std::string proxyUrl;  // its password, if one was typed, is not kept here but in the secret store
  std::string noProxy;   // the hosts reached without the proxy, comma-separated
  bool chainCookies = setting::chainCookies.defaultValue;
  bool tlsFacts = setting::tlsFacts.defaultValue;  // record TLS facts per https row
  bool pageSignals = setting::pageSignals.defaultValue;        // read the page head of HTML answers
  bool followRefresh = setting::followRefresh.defaultValue;    // a refresh is a redirect hop
  int refreshMaxDelay = setting::refreshMaxDelay.defaultValue;  // the longest refresh delay followed, seconds

  // Derived values.
  int StreamCount = setting::StreamCount.defaultValue;
  std::string RequestVersion = "1.1";
  std::string AgentText = kDefaultAgentText;
  std::string SettingsSummary;
  // The grid column the filter tests for FilterColumnChoice; -1 for none.
  int FilterColumn = -1;

  // The filter bar's remembered texts; entry 2 ("Response") starts as "2.5".
  std::vector<std::string> FilterTexts = makeDefaultFilterTexts();
  RawHeaderPlace rawHeader;

  // The custom header lines as sent: the memo's lines, a trailing empty line
  // not counted.
  std::vector<std::string> CustomHeaderLines() const;

  static std::vector<std::string> makeDefaultFilterTexts();
};

// The number of streams of a speed choice: the digits of its text.
int streamCountFor(int speedChoice);
// "1.1" for choice 1, "1.0" for any other.
std::string requestVersionFor(int httpVersionChoice);
// The grid column tested for a filter-by choice: -1 for 0 ("Don't Filter"),
// choice - 1 for 1 to 11, 12 for 12 (the list leaves out "Chain ID").
int filterColumnFor(int choice);

// Picks an agent preset as the preset list does: the preset box shows its
// agent string. AgentText changes only with updateDerivedValues.
void selectAgentPreset(Settings& settings, int choice);
// StreamCount, RequestVersion and AgentText from the holders, as OK does.
void updateDerivedValues(Settings& settings);
// 'Using 30 streams; HTTP version: 1.1; Get request; Timeout: 30sec; Agent: Trelvo v1.3; ',
// followed by 'Keep-alive; ', '8/host; ', '5 new/s/host; ',
// 'Retry-After: 3; ', 'Proxy: environment; ' or 'Proxy: http://bob@proxy:3128; '
// (never a password) and 'Chain cookies; ' for each connection setting that
// is on.
std::string makeSettingsSummary(const Settings& settings);
// The built-in defaults of every setting of settings.dat, applied as read
// values are (preset box, derived values, filter column); the custom header
// memo is emptied. FilterTexts and the Raw Header place are not touched.
void applyDefaultSettings(Settings& settings);
// The built-in defaults of the settings of connections.dat.
void applyDefaultConnectionSettings(Settings& settings);
