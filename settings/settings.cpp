/*
 * Turns the choices held in a Settings record into the values a scan uses, and puts the record
 * back to its defaults. Choices are list indexes; updateDerivedValues works out the stream count,
 * HTTP version and agent text from them and must run again after a choice changes.
 * selectAgentPreset comes before it, as it stores the preset text that the agent text may be taken
 * from. makeSettingsSummary reads the derived values as they stand.
 */
#include "settings/settings.h"

#include <algorithm>

#include "base/cell_text.h"
#include "base/line_files.h"
#include "base/proxy_url.h"
#include "base/text_utils.h"

// SpeedChoice is an index into this list, and the number in each text is the stream count itself.
// A text must hold no other digits, and its position must not change, or saved choices would mean
// something else.
const std::array<const char*, 18> SpeedChoices = {
    "Use 1 stream",    "Use 2 streams",   "Use 3 streams",   "Use 4 streams",   "Use 5 streams",
    "Use 10 streams",  "Use 20 streams",  "Use 30 streams",  "Use 40 streams",  "Use 50 streams",
    "Use 60 streams",  "Use 70 streams",  "Use 80 streams",  "Use 90 streams",  "Use 100 streams",
    "Use 125 streams", "Use 150 streams", "Use 200 streams"};

// AgentPresetChoice is an index into this list, so entries keep their positions, and the setting's
// maximum of 14 must follow its length.
const std::array<AgentPreset, 15> AgentPresets = {{
    {"Mozilla/3.0 (compatible)", "Mozilla/3.0 (compatible)"},
    {"Google", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"},
    {"Google Bot", "Googlebot/2.1 (+http://www.google.com/bot.html)"},
    {"Bing", "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)"},
    {"Opera Windows", "Opera/9.80 (Windows NT 6.0) Presto/2.12.388 Version/12.14"},
    {"Opera Linux", "Opera/9.80 (X11; Linux i686; Ubuntu/14.10) Presto/2.12.388 Version/12.16"},
    {"Safari",
     "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_9_3) AppleWebKit/537.75.14 (KHTML, like Gecko) Version/7.0.3 "
     "Safari/7046A194A"},
    {"IE11", "Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; AS; rv:11.0) like Gecko"},
    {"IE10",
     "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 7.0; InfoPath.3; .NET CLR 3.1.40767; Trident/6.0; en-IN)"},
    {"IE9", "Mozilla/5.0 (Windows; U; MSIE 9.0; WIndows NT 9.0; en-US))"},
    {"IE8",
     "Mozilla/5.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0; GTB7.4; InfoPath.2; SV1; .NET CLR 3.3.69573; "
     "WOW64; en-US)"},
    {"Firefox", "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:40.0) Gecko/20100101 Firefox/40.1hrome"},
    {"Chrome",
     "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/41.0.2228.0 Safari/537.36"},
    {"YandexBot", "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)"},
    {"YahooBot", "Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)"},
}};

namespace {

// An index brought into a list of count entries, so that a bad index can
// never read outside it; the files reject such indexes before they get here.
size_t inList(int index, size_t count) {
  // A negative index becomes 0 and one past the end becomes the last: 25 in a list of 18 gives 17.
  // count must be at least 1, since std::clamp needs its lower bound not to exceed the upper.
  return static_cast<size_t>(std::clamp(index, 0, static_cast<int>(count) - 1));
}

}  // namespace

std::vector<std::string> Settings::CustomHeaderLines() const { return splitIntoLines(customHeaderText); }

std::vector<std::string> Settings::makeDefaultFilterTexts() {
  std::vector<std::string> texts(kFilterTextCount);
  // The other texts stay empty. kFilterTextCount must be above 2 for this index to exist.
  texts[2] = "2.5";
  return texts;
}

int streamCountFor(int speedChoice) {
  // Choice 7 is "Use 30 streams", whose digits give 30. A text without a readable number would
  // give 0, which the clamp raises to 1.
  return setting::StreamCount.clamped(
      parseInteger(DigitsOnly(SpeedChoices[inList(speedChoice, SpeedChoices.size())])).value_or(0));
}

std::string requestVersionFor(int httpVersionChoice) { return httpVersionChoice == 1 ? "1.1" : "1.0"; }

int filterColumnFor(int choice) {
  // The list leaves out "Chain ID": its last choice is "Header".
  if (choice >= 1 && choice <= Column::Protocol + 1) return choice - 1;
  // The left-out column breaks the rule of choice minus one, so the last choice is mapped by name.
  // Choice 0 and anything out of range fall through to -1, no column.
  if (choice == setting::FilterColumnChoice.maximum) return Column::Header;
  return -1;
}

void selectAgentPreset(Settings& settings, int choice) {
  // The choice is stored as given, while the text is looked up with the index brought into range.
  // AgentText does not change until updateDerivedValues runs.
  settings.AgentPresetChoice = choice;
  settings.presetAgentText = AgentPresets[inList(choice, AgentPresets.size())].agent;
}

void updateDerivedValues(Settings& settings) {
  // Overwrites a StreamCount that was set directly, so such a value has to be set after this call.
  settings.StreamCount = streamCountFor(settings.SpeedChoice);
  settings.RequestVersion = requestVersionFor(settings.HttpVersionChoice);
  settings.AgentText = settings.UseCustomAgent ? settings.CustomAgentText : settings.presetAgentText;
}

std::string makeSettingsSummary(const Settings& settings) {
  std::string summary = "Using " + std::to_string(settings.StreamCount) + " streams; " + "HTTP version: " +
                        settings.RequestVersion + "; " + (settings.UseHeadRequest ? "Head" : "Get") + " request; " +
                        "Timeout: " + std::to_string(settings.ConnectionTimeout) + "sec; " + "Agent: " +
                        settings.AgentText + "; ";
  // Only what differs from a connection a request, so the usual summary
  // stays as it always was.
  if (settings.keepConnections) summary += "Keep-alive; ";
  if (settings.perHostConnections > 0) summary += std::to_string(settings.perHostConnections) + "/host; ";
  if (settings.perHostRate > 0) summary += std::to_string(settings.perHostRate) + " new/s/host; ";
  if (settings.retryAfterMax > 0) summary += "Retry-After: " + std::to_string(settings.retryAfterMax) + "; ";
  if (settings.proxyMode == kEnvironmentProxy) summary += "Proxy: environment; ";
  // The summary is text for display, so the proxy's password is taken out first.
  if (settings.proxyMode == kThisProxy) summary += "Proxy: " + withoutProxyPassword(settings.proxyUrl) + "; ";
  if (settings.chainCookies) summary += "Chain cookies; ";
  if (settings.tlsFacts) summary += "TLS facts; ";
  if (settings.pageSignals) summary += "Page signals; ";
  if (settings.followRefresh) summary += "Follow refresh: " + std::to_string(settings.refreshMaxDelay) + "sec; ";
  return summary;
}

// Leaves the connection settings alone; applyDefaultConnectionSettings resets those.
void applyDefaultSettings(Settings& settings) {
  const Settings defaults;
  settings.SpeedChoice = defaults.SpeedChoice;
  settings.HttpVersionChoice = defaults.HttpVersionChoice;
  selectAgentPreset(settings, defaults.AgentPresetChoice);
  settings.UseCustomAgent = defaults.UseCustomAgent;
  settings.CustomAgentText = defaults.CustomAgentText;
  settings.FilterColumnChoice = defaults.FilterColumnChoice;
  // updateDerivedValues does not cover FilterColumn, so it is worked out here from the default
  // choice.
  settings.FilterColumn = filterColumnFor(defaults.FilterColumnChoice);
  settings.AddHeaderLines = defaults.AddHeaderLines;
  settings.MaxRedirections = defaults.MaxRedirections;
  settings.UseHeadRequest = defaults.UseHeadRequest;
  settings.ConnectionTimeout = defaults.ConnectionTimeout;
  settings.customHeaderText.clear();
  // Comes last because it reads the speed, version and agent fields set above.
  updateDerivedValues(settings);
}

// None of these fields feeds a derived value, so updateDerivedValues need not follow.
void applyDefaultConnectionSettings(Settings& settings) {
  settings.keepConnections = setting::keepConnections.defaultValue;
  settings.perHostConnections = setting::perHostConnections.defaultValue;
  settings.perHostRate = setting::perHostRate.defaultValue;
  settings.retryAfterMax = setting::retryAfterMax.defaultValue;
  settings.proxyMode = setting::proxyMode.defaultValue;
  settings.proxyUrl.clear();
  settings.noProxy.clear();
  settings.chainCookies = setting::chainCookies.defaultValue;
  settings.tlsFacts = setting::tlsFacts.defaultValue;
  settings.pageSignals = setting::pageSignals.defaultValue;
  settings.followRefresh = setting::followRefresh.defaultValue;
  settings.refreshMaxDelay = setting::refreshMaxDelay.defaultValue;
}
