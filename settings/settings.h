// The request and scan settings with their built-in defaults, the values
// derived from them, and the one-line summary for the status bar. Until the
// Options dialog exists this plain record holds them; each user reads a field
// at the moment it needs it (the scan never copies them in advance).
#pragma once

#include <array>
#include <string>
#include <vector>

// The speed list: "Use N streams" texts; StreamCount is the digits of the
// selected one.
extern const std::array<const char*, 18> SpeedChoices;

struct AgentPreset {
  const char* name;   // shown in the preset list
  const char* agent;  // the User-Agent text it sends
};
extern const std::array<AgentPreset, 15> AgentPresets;

constexpr int kFilterTextCount = 21;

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
  int SpeedChoice = 7;
  int HttpVersionChoice = 1;
  int AgentPresetChoice = 1;
  bool UseCustomAgent = true;
  std::string CustomAgentText = "Trelvo v1.3";
  int FilterColumnChoice = 0;
  bool AddHeaderLines = false;
  int MaxRedirections = 10;
  bool UseHeadRequest = false;
  int ConnectionTimeout = 30;
  // The custom header memo's text, lines separated by CR LF.
  std::string CustomHeaderText;
  // The read-only preset box: the selected preset's agent string.
  std::string PresetAgentText;

  // Derived values.
  int StreamCount = 30;
  std::string RequestVersion = "1.1";
  std::string AgentText = "Trelvo v1.3";
  std::string SettingsSummary;

  // The filter bar's remembered texts; entry 2 ("Response") starts as "2.5".
  std::vector<std::string> FilterTexts = MakeDefaultFilterTexts();
  RawHeaderPlace rawHeader;

  // The custom header lines as sent: the memo's lines, a trailing empty line
  // not counted.
  std::vector<std::string> CustomHeaderLines() const;

  static std::vector<std::string> MakeDefaultFilterTexts();
};
