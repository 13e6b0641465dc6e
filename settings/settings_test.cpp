#include "settings/settings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(SpeedChoices, StreamCountIsTheDigitsOfTheText) {
  EXPECT_EQ(streamCountFor(0), 1);
  EXPECT_EQ(streamCountFor(7), 30);
  EXPECT_EQ(streamCountFor(15), 125);
  EXPECT_EQ(streamCountFor(17), 200);
  int previous = 0;
  for (int i = 0; i < static_cast<int>(SpeedChoices.size()); ++i) {
    const std::string text = SpeedChoices[static_cast<size_t>(i)];
    const std::string count = std::to_string(streamCountFor(i));
    EXPECT_EQ(text, "Use " + count + (count == "1" ? " stream" : " streams"));
    EXPECT_GT(streamCountFor(i), previous) << text;
    previous = streamCountFor(i);
  }
}

TEST(AgentPresets, NamesAndAgents) {
  EXPECT_STREQ(AgentPresets[1].name, "Google");
  EXPECT_STREQ(AgentPresets[12].name, "Chrome");
  std::set<std::string> names;
  for (const auto& preset : AgentPresets) {
    EXPECT_TRUE(names.insert(preset.name).second) << preset.name;
    EXPECT_NE(std::string(preset.agent), "") << preset.name;
  }
  // The crawler presets carry an information address: "+http...)" or, for
  // Yahoo's, "; http...)".
  for (int i : {1, 2, 3, 13}) {
    const std::string agent = AgentPresets[static_cast<size_t>(i)].agent;
    EXPECT_NE(agent.find("+http://"), std::string::npos) << agent;
    EXPECT_EQ(agent.back(), ')') << agent;
  }
  EXPECT_EQ(std::string(AgentPresets[14].agent).rfind("Mozilla/5.0 (compatible; Yahoo! Slurp; http://", 0), 0u);
}

TEST(FilterColumnFor, ChoicesToColumns) {
  const int expected[kFilterChoiceCount] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
  for (int choice = 0; choice < kFilterChoiceCount; ++choice) EXPECT_EQ(filterColumnFor(choice), expected[choice]);
  EXPECT_EQ(filterColumnFor(13), -1);
  EXPECT_EQ(filterColumnFor(-1), -1);
}

TEST(SettingsSummary, DefaultsAndChangedValues) {
  Settings settings;
  updateDerivedValues(settings);
  EXPECT_EQ(makeSettingsSummary(settings),
            "Using 30 streams; HTTP version: 1.1; Get request; Timeout: 30sec; Agent: Trelvo v1.3; ");

  settings.SpeedChoice = 15;
  settings.HttpVersionChoice = 0;
  settings.UseHeadRequest = true;
  settings.ConnectionTimeout = 180;
  settings.UseCustomAgent = false;
  selectAgentPreset(settings, 12);
  EXPECT_EQ(settings.AgentText, "Trelvo v1.3");  // the preset takes effect with OK, not before
  updateDerivedValues(settings);
  EXPECT_EQ(makeSettingsSummary(settings), std::string("Using 125 streams; HTTP version: 1.0; Head request; Timeout: 180sec; Agent: ") +
                                               AgentPresets[12].agent + "; ");

  // The proxy in force, never its password; a URL kept aside while no proxy
  // is chosen says nothing.
  const std::string before = makeSettingsSummary(settings);
  settings.proxyUrl = "http://bob:hunter2@proxy:3128";
  EXPECT_EQ(makeSettingsSummary(settings), before);
  settings.proxyMode = kEnvironmentProxy;
  EXPECT_EQ(makeSettingsSummary(settings), before + "Proxy: environment; ");
  settings.proxyMode = kThisProxy;
  settings.chainCookies = true;
  EXPECT_EQ(makeSettingsSummary(settings), before + "Proxy: http://bob@proxy:3128; Chain cookies; ");
}

TEST(CustomHeaderLines, TheMemosLines) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"X-One: 1", {"X-One: 1"}},
      {"X-One: 1\r\nX-Two: 2", {"X-One: 1", "X-Two: 2"}},
      {"X-One: 1\r\n", {"X-One: 1"}},  // a trailing empty line is no header line
      {"X-One: 1\r\n\r\nX-Two: 2", {"X-One: 1", "", "X-Two: 2"}},
      {"X-One: 1\nX-Two: 2", {"X-One: 1", "X-Two: 2"}},
  };
  for (const auto& c : cases) {
    Settings settings;
    settings.customHeaderText = c.text;
    EXPECT_EQ(settings.CustomHeaderLines(), c.lines) << c.text;
  }
}

}  // namespace
