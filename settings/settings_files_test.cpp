#include "settings/settings_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"

namespace {

const char* const kDefaultSummary =
    "Using 30 streams; HTTP version: 1.1; Get request; Timeout: 30sec; Agent: Trelvo v1.3; ";

// A temporary program folder with helpers for the bytes of its files.
class SettingsFilesTest : public ::testing::Test {
 protected:
  QString folder() const { return m_dir.path(); }
  QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

  void writeBytes(const char* name, const std::string& bytes) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  }

  std::string readBytes(const char* name) const {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
  }

  // Runs LoadSettings and gives the error's text, or "" when there was none.
  std::string loadError(Settings& settings, const std::function<void(int)>& onFilterChoice = {}) {
    try {
      LoadSettings(settings, folder(), onFilterChoice);
    } catch (const Error& error) {
      return error.what();
    }
    return {};
  }

  QTemporaryDir m_dir;
};

// Settings that differ from the defaults in every field.
Settings changedSettings() {
  Settings settings;
  settings.SpeedChoice = 17;
  settings.HttpVersionChoice = 0;
  selectAgentPreset(settings, 12);
  settings.UseCustomAgent = false;
  settings.CustomAgentText = "My Agent 2.0";
  settings.FilterColumnChoice = 12;
  settings.AddHeaderLines = true;
  settings.MaxRedirections = 3;
  settings.UseHeadRequest = true;
  settings.ConnectionTimeout = 45;
  settings.customHeaderText = "X-One: 1\r\nX-Two: two";
  settings.FilterTexts[0] = "example";
  settings.FilterTexts[2] = "0.75";
  settings.FilterTexts[12] = "nginx";
  settings.rawHeader = {10, -20, 640, 480, true};
  updateDerivedValues(settings);
  return settings;
}

TEST_F(SettingsFilesTest, FirstStartWithoutFilesUsesTheDefaults) {
  Settings settings = changedSettings();
  settings.FilterTexts[5] = "kept";
  std::vector<int> choices;
  LoadSettings(settings, folder(), [&](int choice) { choices.push_back(choice); });
  EXPECT_EQ(choices, std::vector<int>{0});  // the defaults reach the filter bar too
  EXPECT_EQ(settings.SettingsSummary, kDefaultSummary);
  EXPECT_EQ(settings.SpeedChoice, 7);
  EXPECT_EQ(settings.StreamCount, 30);
  EXPECT_EQ(settings.HttpVersionChoice, 1);
  EXPECT_EQ(settings.RequestVersion, "1.1");
  EXPECT_EQ(settings.AgentPresetChoice, 1);
  EXPECT_EQ(settings.presetAgentText, AgentPresets[1].agent);
  EXPECT_TRUE(settings.UseCustomAgent);
  EXPECT_EQ(settings.AgentText, "Trelvo v1.3");
  EXPECT_EQ(settings.FilterColumnChoice, 0);
  EXPECT_EQ(settings.FilterColumn, -1);
  EXPECT_FALSE(settings.AddHeaderLines);
  EXPECT_EQ(settings.MaxRedirections, 10);
  EXPECT_FALSE(settings.UseHeadRequest);
  EXPECT_EQ(settings.ConnectionTimeout, 30);
  EXPECT_EQ(settings.customHeaderText, "");
  // Without filter.dat and settings2.dat those values stay as they were.
  EXPECT_EQ(settings.FilterTexts[5], "kept");
  loadRawHeaderPlace(settings, folder());
  EXPECT_EQ(settings.rawHeader.width, 640);
}

TEST_F(SettingsFilesTest, SaveWritesTheFourFilesAndLoadRestoresEverything) {
  Settings saved = changedSettings();
  SaveSettings(saved, folder());

  EXPECT_EQ(readBytes("addtoheader.txt"), "X-One: 1\r\nX-Two: two");  // no break after the last line
  EXPECT_EQ(readBytes("settings.dat"), "17\r\n0\r\n12\r\n0\r\nMy Agent 2.0\r\n12\r\n-1\r\n3\r\n-1\r\n45\r\n");
  std::string filters = "example\r\n\r\n0.75\r\n";
  for (int k = 3; k < 21; ++k) filters += k == 12 ? "nginx\r\n" : "\r\n";
  EXPECT_EQ(readBytes("filter.dat"), filters);
  EXPECT_EQ(readBytes("settings2.dat"), "10\r\n-20\r\n640\r\n480\r\n-1\r\n");

  Settings loaded;
  std::vector<int> choices;
  LoadSettings(loaded, folder(), [&](int choice) { choices.push_back(choice); });
  EXPECT_EQ(choices, std::vector<int>{12});
  loadRawHeaderPlace(loaded, folder());
  EXPECT_EQ(loaded.SpeedChoice, 17);
  EXPECT_EQ(loaded.StreamCount, 200);
  EXPECT_EQ(loaded.HttpVersionChoice, 0);
  EXPECT_EQ(loaded.RequestVersion, "1.0");
  EXPECT_EQ(loaded.AgentPresetChoice, 12);
  EXPECT_EQ(loaded.presetAgentText, AgentPresets[12].agent);
  EXPECT_FALSE(loaded.UseCustomAgent);
  EXPECT_EQ(loaded.CustomAgentText, "My Agent 2.0");
  EXPECT_EQ(loaded.AgentText, AgentPresets[12].agent);
  EXPECT_EQ(loaded.FilterColumnChoice, 12);
  EXPECT_EQ(loaded.FilterColumn, 12);
  EXPECT_TRUE(loaded.AddHeaderLines);
  EXPECT_EQ(loaded.MaxRedirections, 3);
  EXPECT_TRUE(loaded.UseHeadRequest);
  EXPECT_EQ(loaded.ConnectionTimeout, 45);
  EXPECT_EQ(loaded.customHeaderText, saved.customHeaderText);
  EXPECT_EQ(loaded.CustomHeaderLines(), (std::vector<std::string>{"X-One: 1", "X-Two: two"}));
  EXPECT_EQ(loaded.FilterTexts, saved.FilterTexts);
  EXPECT_EQ(loaded.rawHeader.left, 10);
  EXPECT_EQ(loaded.rawHeader.top, -20);
  EXPECT_EQ(loaded.rawHeader.width, 640);
  EXPECT_EQ(loaded.rawHeader.height, 480);
  EXPECT_TRUE(loaded.rawHeader.visible);
  EXPECT_EQ(loaded.SettingsSummary, std::string("Using 200 streams; HTTP version: 1.0; Head request; Timeout: 45sec; Agent: ") +
                                        AgentPresets[12].agent + "; ");

  // Saving what was loaded gives the same bytes again.
  const std::string before = readBytes("settings.dat");
  SaveSettings(loaded, folder());
  EXPECT_EQ(readBytes("settings.dat"), before);
}

TEST_F(SettingsFilesTest, DefaultsSurviveARoundTrip) {
  Settings settings;
  LoadSettings(settings, folder());
  SaveSettings(settings, folder());
  EXPECT_EQ(readBytes("settings.dat"), "7\r\n1\r\n1\r\n-1\r\nTrelvo v1.3\r\n0\r\n0\r\n10\r\n0\r\n30\r\n");
  EXPECT_EQ(readBytes("addtoheader.txt"), "");
  Settings again;
  LoadSettings(again, folder());
  EXPECT_EQ(again.SettingsSummary, kDefaultSummary);
  EXPECT_EQ(again.FilterTexts[2], "2.5");
}

TEST_F(SettingsFilesTest, EmptyCustomAgentIsReplacedWhenSaving) {
  Settings settings;
  settings.UseCustomAgent = true;
  settings.CustomAgentText = "";
  updateDerivedValues(settings);
  SaveSettings(settings, folder());
  EXPECT_FALSE(settings.UseCustomAgent);
  EXPECT_EQ(settings.CustomAgentText, "Trelvo v1.3");
  EXPECT_EQ(settings.AgentText, AgentPresets[1].agent);
  const std::string file = readBytes("settings.dat");
  EXPECT_NE(file.find("\r\n0\r\nTrelvo v1.3\r\n"), std::string::npos) << file;
  Settings loaded;
  LoadSettings(loaded, folder());
  EXPECT_FALSE(loaded.UseCustomAgent);
  EXPECT_EQ(loaded.AgentText, AgentPresets[1].agent);
}

// settings.dat's ten lines with one of them replaced.
std::string settingsFileWith(int lineNumber, const std::string& text) {
  std::vector<std::string> lines = {"3", "0", "12", "-1", "Custom", "4", "-1", "20", "-1", "60"};
  lines[static_cast<size_t>(lineNumber - 1)] = text;
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

TEST_F(SettingsFilesTest, LineValuesThatConvert) {
  using Field = int (*)(const Settings&);
  const Field streams = [](const Settings& s) { return s.StreamCount; };
  // The list's choice and the version sent together: 11 for HTTP/1.1 in
  // both, 0 for HTTP/1.0 in both.
  const Field version = [](const Settings& s) { return s.HttpVersionChoice * 10 + (s.RequestVersion == "1.1"); };
  const Field customAgent = [](const Settings& s) { return int{s.UseCustomAgent}; };
  const Field filterColumn = [](const Settings& s) { return s.FilterColumn; };
  const Field redirections = [](const Settings& s) { return s.MaxRedirections; };
  const Field timeout = [](const Settings& s) { return s.ConnectionTimeout; };
  const struct {
    int line;
    const char* text;
    Field field;
    int expected;
  } cases[] = {
      {1, "17", streams, 200},
      {1, "0", streams, 1},
      {1, " 15 ", streams, 125},  // blanks around the number
      {1, "+9", streams, 50},
      {2, "1", version, 11},
      {2, "7", version, 0},        // any other index means HTTP/1.0
      {2, "-1", version, 0},
      {4, "5", customAgent, 1},    // any number but 0 is true
      {4, "0", customAgent, 0},
      {6, "0", filterColumn, -1},
      {6, "11", filterColumn, 10},
      {6, "12", filterColumn, 12},
      {8, "500", redirections, 100},
      {8, "0", redirections, 1},
      {8, "-7", redirections, 1},
      {8, "100", redirections, 100},
      {10, "0", timeout, 1},
      {10, "181", timeout, 180},
      {10, "2147483647", timeout, 180},
      {10, "-2147483648", timeout, 1},
  };
  for (const auto& c : cases) {
    writeBytes("settings.dat", settingsFileWith(c.line, c.text));
    Settings settings;
    ASSERT_EQ(loadError(settings), "") << "line " << c.line << " '" << c.text << "'";
    EXPECT_EQ(c.field(settings), c.expected) << "line " << c.line << " '" << c.text << "'";
  }
}

TEST_F(SettingsFilesTest, CustomAgentOffSendsThePresetEvenWithACustomText) {
  writeBytes("settings.dat", settingsFileWith(4, "0"));
  Settings settings;
  LoadSettings(settings, folder());
  EXPECT_EQ(settings.CustomAgentText, "Custom");
  EXPECT_EQ(settings.AgentText, AgentPresets[12].agent);
  writeBytes("settings.dat", settingsFileWith(4, "-1"));
  LoadSettings(settings, folder());
  EXPECT_EQ(settings.AgentText, "Custom");
}

TEST_F(SettingsFilesTest, FirstBadLineStopsTheLoadWithEarlierLinesApplied) {
  const struct {
    const char* name;
    std::string file;
    const char* message;
    int appliedLines;  // how many of the ten lines took effect
  } cases[] = {
      {"not a number", settingsFileWith(4, "yes"), "'yes' is not a valid integer value", 3},
      {"empty integer line", settingsFileWith(8, ""), "'' is not a valid integer value", 7},
      {"decimal fraction", settingsFileWith(10, "1.5"), "'1.5' is not a valid integer value", 9},
      {"hex", settingsFileWith(2, "0x1"), "'0x1' is not a valid integer value", 1},
      {"beyond 32 bits", settingsFileWith(8, "2147483648"), "'2147483648' is not a valid integer value", 7},
      {"two signs", settingsFileWith(1, "+-3"), "'+-3' is not a valid integer value", 0},
      {"speed index outside the list", settingsFileWith(1, "18"), "'18' is not a valid index", 0},
      {"preset index outside the list", settingsFileWith(3, "15"), "'15' is not a valid index", 2},
      {"negative preset index", settingsFileWith(3, "-1"), "'-1' is not a valid index", 2},
      {"filter index outside the list", settingsFileWith(6, "13"), "'13' is not a valid index", 5},
      {"only five lines", "3\r\n0\r\n12\r\n-1\r\nCustom\r\n", "Line 6 of", 5},
      {"empty file", "", "Line 1 of", 0},
  };
  for (const auto& c : cases) {
    writeBytes("settings.dat", c.file);
    // Every field starts from a value that no line of the file holds.
    Settings settings;
    settings.SpeedChoice = 5;
    settings.StreamCount = 10;
    settings.HttpVersionChoice = 1;
    settings.RequestVersion = "1.1";
    selectAgentPreset(settings, 7);
    settings.UseCustomAgent = false;
    settings.CustomAgentText = "Before";
    settings.AgentText = settings.presetAgentText;
    settings.FilterColumnChoice = 2;
    settings.FilterColumn = 1;
    settings.AddHeaderLines = false;
    settings.MaxRedirections = 50;
    settings.UseHeadRequest = false;
    settings.ConnectionTimeout = 99;
    settings.SettingsSummary = "old summary";

    std::vector<int> choices;
    const std::string error = loadError(settings, [&](int choice) { choices.push_back(choice); });
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    const int n = c.appliedLines;
    // The filter bar hears of the choice exactly when line 6 was applied.
    EXPECT_EQ(choices, n >= 6 ? std::vector<int>{4} : std::vector<int>{}) << c.name;
    EXPECT_EQ(settings.SpeedChoice, n >= 1 ? 3 : 5) << c.name;
    EXPECT_EQ(settings.StreamCount, n >= 1 ? 4 : 10) << c.name;
    EXPECT_EQ(settings.RequestVersion, n >= 2 ? "1.0" : "1.1") << c.name;
    EXPECT_EQ(settings.AgentPresetChoice, n >= 3 ? 12 : 7) << c.name;
    EXPECT_EQ(settings.UseCustomAgent, n >= 4) << c.name;
    EXPECT_EQ(settings.CustomAgentText, n >= 5 ? "Custom" : "Before") << c.name;
    EXPECT_EQ(settings.AgentText, n >= 5 ? "Custom" : (n >= 3 ? AgentPresets[12].agent : AgentPresets[7].agent)) << c.name;
    EXPECT_EQ(settings.FilterColumnChoice, n >= 6 ? 4 : 2) << c.name;
    EXPECT_EQ(settings.FilterColumn, n >= 6 ? 3 : 1) << c.name;
    EXPECT_EQ(settings.AddHeaderLines, n >= 7) << c.name;
    EXPECT_EQ(settings.MaxRedirections, n >= 8 ? 20 : 50) << c.name;
    EXPECT_EQ(settings.UseHeadRequest, n >= 9) << c.name;
    EXPECT_EQ(settings.ConnectionTimeout, 99) << c.name;  // line 10 is never reached
    EXPECT_EQ(settings.SettingsSummary, "old summary") << c.name;
  }
}

TEST_F(SettingsFilesTest, HeaderFileLineBreaks) {
  writeBytes("settings.dat", settingsFileWith(1, "7"));
  const struct {
    std::string bytes;
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"A: 1\nB: 2\rC: 3\r\nD: 4", "A: 1\r\nB: 2\r\nC: 3\r\nD: 4", {"A: 1", "B: 2", "C: 3", "D: 4"}},
      {"A: 1\r\n", "A: 1\r\n", {"A: 1"}},  // a trailing empty line is no header line
      {"A: 1\n\r", "A: 1\r\n\r\n", {"A: 1", ""}},
      {"", "", {}},
      {std::string("A: 1\r\nB\0C", 9), "A: 1\r\nB", {"A: 1", "B"}},
  };
  for (const auto& c : cases) {
    writeBytes("addtoheader.txt", c.bytes);
    Settings settings;
    LoadSettings(settings, folder());
    EXPECT_EQ(settings.customHeaderText, c.text);
    EXPECT_EQ(settings.CustomHeaderLines(), c.lines);
    // Written back exactly as the memo holds it.
    SaveSettings(settings, folder());
    EXPECT_EQ(readBytes("addtoheader.txt"), c.text);
  }
  // A memo text with lone breaks is written with CR LF.
  Settings settings;
  settings.customHeaderText = "A: 1\nB: 2";
  SaveSettings(settings, folder());
  EXPECT_EQ(readBytes("addtoheader.txt"), "A: 1\r\nB: 2");
}

TEST_F(SettingsFilesTest, HeaderLinesWithoutSettingsFileEndUpEmpty) {
  writeBytes("addtoheader.txt", "X-One: 1\r\n");
  Settings settings;
  LoadSettings(settings, folder());
  EXPECT_EQ(settings.customHeaderText, "");
  EXPECT_TRUE(settings.CustomHeaderLines().empty());
}

TEST_F(SettingsFilesTest, FilterFileOfAnyLength) {
  writeBytes("filter.dat", "a\r\nb\r\nc\r\n");
  Settings settings;
  LoadSettings(settings, folder());
  ASSERT_EQ(settings.FilterTexts.size(), 21u);
  EXPECT_EQ(settings.FilterTexts[0], "a");
  EXPECT_EQ(settings.FilterTexts[2], "c");
  for (size_t k = 3; k < 21; ++k) EXPECT_EQ(settings.FilterTexts[k], "") << k;

  std::string many;
  for (int k = 0; k < 30; ++k) many += "t" + std::to_string(k) + "\r\n";
  writeBytes("filter.dat", many);
  LoadSettings(settings, folder());
  ASSERT_EQ(settings.FilterTexts.size(), 21u);
  EXPECT_EQ(settings.FilterTexts[20], "t20");

  writeBytes("filter.dat", "");
  LoadSettings(settings, folder());
  EXPECT_EQ(settings.FilterTexts, std::vector<std::string>(21));  // "2.5" too is gone
}

TEST_F(SettingsFilesTest, FoldersWithTheFilesNamesAreNoFiles) {
  for (const char* name : {"settings.dat", "filter.dat", "addtoheader.txt", "settings2.dat"})
    ASSERT_TRUE(QDir(folder()).mkdir(QString::fromUtf8(name)));
  Settings settings = changedSettings();
  settings.customHeaderText = "X: 1";
  EXPECT_EQ(loadError(settings), "");
  EXPECT_EQ(settings.SettingsSummary, kDefaultSummary);
  EXPECT_EQ(settings.customHeaderText, "");
  EXPECT_EQ(settings.FilterTexts[12], "nginx");
  loadRawHeaderPlace(settings, folder());
  EXPECT_EQ(settings.rawHeader.left, 10);
}

TEST_F(SettingsFilesTest, FailedWriteStopsBeforeTheLaterFiles) {
  writeBytes("settings2.dat", "1\r\n2\r\n3\r\n4\r\n0\r\n");
  ASSERT_TRUE(QDir(folder()).mkdir("filter.dat"));
  Settings settings = changedSettings();
  try {
    SaveSettings(settings, folder());
    FAIL() << "writing over a folder succeeded";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("filter.dat"), std::string::npos) << error.what();
  }
  // Written in order up to the failing file; the next one keeps its content.
  EXPECT_EQ(readBytes("addtoheader.txt"), "X-One: 1\r\nX-Two: two");
  EXPECT_EQ(readBytes("settings.dat").substr(0, 4), "17\r\n");
  EXPECT_TRUE(QFileInfo(path("filter.dat")).isDir());
  EXPECT_EQ(readBytes("settings2.dat"), "1\r\n2\r\n3\r\n4\r\n0\r\n");

  // A folder that does not exist: the first file fails and names itself.
  try {
    SaveSettings(settings, path("missing"));
    FAIL() << "writing into a missing folder succeeded";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("addtoheader.txt"), std::string::npos) << error.what();
  }
}

TEST_F(SettingsFilesTest, RawHeaderPlaceReadsUpToTheFirstBadLine) {
  const struct {
    const char* name;
    std::string bytes;
    RawHeaderPlace expected;
    bool fails;
  } cases[] = {
      {"complete", "5\r\n6\r\n700\r\n800\r\n-1\r\n", {5, 6, 700, 800, true}, false},
      {"visible as any number", "5\r\n6\r\n700\r\n800\r\n2\r\n", {5, 6, 700, 800, true}, false},
      {"three lines", "5\r\n6\r\n700\r\n", {5, 6, 700, 11, false}, true},
      {"bad second line", "5\r\nsix\r\n700\r\n800\r\n-1\r\n", {5, 22, 33, 11, false}, true},
      {"bad visibility", "5\r\n6\r\n700\r\n800\r\nTrue\r\n", {5, 6, 700, 800, false}, true},
  };
  for (const auto& c : cases) {
    writeBytes("settings2.dat", c.bytes);
    Settings settings;
    settings.rawHeader = {44, 22, 33, 11, false};
    bool failed = false;
    try {
      loadRawHeaderPlace(settings, folder());
    } catch (const Error&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.fails) << c.name;
    EXPECT_EQ(settings.rawHeader.left, c.expected.left) << c.name;
    EXPECT_EQ(settings.rawHeader.top, c.expected.top) << c.name;
    EXPECT_EQ(settings.rawHeader.width, c.expected.width) << c.name;
    EXPECT_EQ(settings.rawHeader.height, c.expected.height) << c.name;
    EXPECT_EQ(settings.rawHeader.visible, c.expected.visible) << c.name;
  }
}

TEST_F(SettingsFilesTest, ConnectionSettingsLiveInTheirOwnFileAndLeaveTheOthersAlone) {
  // The four older files are byte for byte the same whatever the connection
  // settings hold.
  Settings plain = changedSettings();
  SaveSettings(plain, folder());
  const char* const older[] = {"addtoheader.txt", "settings.dat", "filter.dat", "settings2.dat"};
  std::vector<std::string> before;
  for (const char* name : older) before.push_back(readBytes(name));
  EXPECT_EQ(readBytes("connections.dat"),
            "keepConnections=0\r\nperHostConnections=0\r\nperHostRate=0\r\nretryAfterMax=0\r\n");

  Settings changed = changedSettings();
  changed.keepConnections = true;
  changed.perHostConnections = 8;
  changed.perHostRate = 1000;
  changed.retryAfterMax = 3;
  SaveSettings(changed, folder());
  for (size_t k = 0; k < std::size(older); ++k) EXPECT_EQ(readBytes(older[k]), before[k]) << older[k];
  EXPECT_EQ(readBytes("connections.dat"),
            "keepConnections=1\r\nperHostConnections=8\r\nperHostRate=1000\r\nretryAfterMax=3\r\n");

  Settings loaded;
  LoadSettings(loaded, folder());
  EXPECT_TRUE(loaded.keepConnections);
  EXPECT_EQ(loaded.perHostConnections, 8);
  EXPECT_EQ(loaded.perHostRate, 1000);
  EXPECT_EQ(loaded.retryAfterMax, 3);
  EXPECT_EQ(loaded.SettingsSummary, makeSettingsSummary(changed));
  EXPECT_TRUE(loaded.SettingsSummary.ends_with("; Keep-alive; 8/host; 1000 new/s/host; Retry-After: 3; "))
      << loaded.SettingsSummary;

  // Without the file the defaults come back, and the summary is the usual one.
  ASSERT_TRUE(QFile::remove(path("connections.dat")));
  LoadSettings(loaded, folder());
  EXPECT_FALSE(loaded.keepConnections);
  EXPECT_EQ(loaded.perHostConnections, 0);
  EXPECT_EQ(loaded.perHostRate, 0);
  EXPECT_EQ(loaded.retryAfterMax, 0);
  EXPECT_EQ(loaded.SettingsSummary, makeSettingsSummary(plain));
}

TEST_F(SettingsFilesTest, ProxyAndCookieSettingsAreAddedOnlyWhenSetAndNeverWithAPassword) {
  // A file written before these settings existed reads as their defaults,
  // and saving the defaults gives the same bytes back.
  const std::string older = "keepConnections=1\r\nperHostConnections=8\r\nperHostRate=0\r\nretryAfterMax=0\r\n";
  writeBytes("connections.dat", older);
  Settings settings;
  settings.proxyMode = kThisProxy;
  settings.proxyUrl = "http://stale:1";
  settings.chainCookies = true;
  loadConnectionSettings(settings, folder());
  EXPECT_EQ(settings.proxyMode, kNoProxy);
  EXPECT_EQ(settings.proxyUrl, "");
  EXPECT_EQ(settings.noProxy, "");
  EXPECT_FALSE(settings.chainCookies);
  saveConnectionSettings(settings, folder());
  EXPECT_EQ(readBytes("connections.dat"), older);

  // Set, they follow the older lines, which keep their bytes; a password
  // that reached the record is not written, nor a line break in a text.
  settings.proxyMode = kThisProxy;
  settings.proxyUrl = "http://bob:hunter2@proxy.example.com:3128";
  settings.noProxy = "localhost, .internal\r\n10.0.0.0/8";
  settings.chainCookies = true;
  saveConnectionSettings(settings, folder());
  EXPECT_EQ(readBytes("connections.dat"),
            older + "proxyMode=2\r\nproxyUrl=http://bob@proxy.example.com:3128\r\n"
                    "noProxy=localhost, .internal  10.0.0.0/8\r\nchainCookies=1\r\n");

  Settings loaded;
  LoadSettings(loaded, folder());
  EXPECT_EQ(loaded.proxyMode, kThisProxy);
  EXPECT_EQ(loaded.proxyUrl, "http://bob@proxy.example.com:3128");
  EXPECT_EQ(loaded.noProxy, "localhost, .internal  10.0.0.0/8");
  EXPECT_TRUE(loaded.chainCookies);
  EXPECT_TRUE(loaded.SettingsSummary.ends_with("; Keep-alive; 8/host; Proxy: http://bob@proxy.example.com:3128; Chain cookies; "))
      << loaded.SettingsSummary;

  // A URL kept while "none" is chosen is still written, so switching back
  // finds it.
  loaded.proxyMode = kNoProxy;
  loaded.chainCookies = false;
  saveConnectionSettings(loaded, folder());
  EXPECT_EQ(readBytes("connections.dat"),
            older + "proxyUrl=http://bob@proxy.example.com:3128\r\nnoProxy=localhost, .internal  10.0.0.0/8\r\n");
}

TEST_F(SettingsFilesTest, ConnectionsFileReadsByKeyUpToItsFirstBadLine) {
  const struct {
    const char* name;
    std::string file;
    const char* message;  // "" for none
    bool keep;
    int perHost, rate, retries;
    int proxyMode = 0;
    const char* proxyUrl = "";
    const char* noProxy = "";
  } cases[] = {
      {"any order, blanks and blank lines", "\r\n retryAfterMax = 2 \r\nkeepConnections=-1\r\n\r\n", "", true, 0, 0, 2},
      {"a missing key keeps its default", "perHostRate=5\r\n", "", false, 0, 5, 0},
      {"values beyond the range are brought to it",
       "perHostConnections=999\r\nperHostRate=-4\r\nretryAfterMax=11\r\n", "", false, 200, 0, 10},
      {"not a number", "perHostConnections=8\r\nperHostRate=many\r\nretryAfterMax=3\r\n",
       "'many' is not a valid integer value", false, 8, 0, 0},
      {"no setting of that name", "keepConnections=1\r\nperHost=8\r\nretryAfterMax=3\r\n",
       "names no setting: 'perHost'", true, 0, 0, 0},
      {"no equals sign", "retryAfterMax=1\r\nkeepConnections\r\n", "Line 2 of", false, 0, 0, 1},
      {"a proxy mode beyond the range", "proxyMode=7\r\nretryAfterMax=1\r\n", "", false, 0, 0, 1, 2},
      {"a proxy mode that is no number", "proxyMode=this\r\nretryAfterMax=1\r\n", "'this' is not a valid integer value",
       false, 0, 0, 0, 0},
      {"texts as they stand, a password left out",
       "proxyMode=1\r\nproxyUrl = http://u:p@h:1 \r\nnoProxy= a ,b \r\n", "", false, 0, 0, 0, 1, "http://u@h:1", "a ,b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes("connections.dat", c.file);
    // Start from values no line holds: the file's missing keys take defaults.
    Settings settings;
    settings.keepConnections = !c.keep;
    settings.perHostConnections = 150;
    settings.perHostRate = 150;
    settings.retryAfterMax = 7;
    settings.proxyMode = 1;
    settings.proxyUrl = "http://earlier:1";
    settings.noProxy = "earlier";
    std::string error;
    try {
      loadConnectionSettings(settings, folder());
    } catch (const Error& e) {
      error = e.what();
    }
    if (*c.message)
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    else
      EXPECT_EQ(error, "");
    EXPECT_EQ(settings.keepConnections, c.keep);
    EXPECT_EQ(settings.perHostConnections, c.perHost);
    EXPECT_EQ(settings.perHostRate, c.rate);
    EXPECT_EQ(settings.retryAfterMax, c.retries);
    EXPECT_EQ(settings.proxyMode, c.proxyMode);
    EXPECT_EQ(settings.proxyUrl, c.proxyUrl);
    EXPECT_EQ(settings.noProxy, c.noProxy);
    // The summary says what is in force, also after a bad line.
    EXPECT_EQ(settings.SettingsSummary, makeSettingsSummary(settings));
  }
}

}  // namespace
