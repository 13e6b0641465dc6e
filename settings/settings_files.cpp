#include "settings/settings_files.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/line_files.h"
#include "base/proxy_url.h"
#include "base/safe_write.h"
#include "base/text_utils.h"

namespace {

QString pathIn(const QString& folder, const char* name) { return QDir(folder).filePath(QString::fromUtf8(name)); }

// The settings files count only as files: a folder of that name is ignored.
bool fileExists(const QString& fileName) {
  const QFileInfo info(fileName);
  return info.exists() && !info.isDir();
}

std::string quotedPath(const QString& fileName) {
  return '"' + QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()).toLocal8Bit().toStdString() + '"';
}

// The lines of one settings file, converted one at a time; the first line
// that is missing or does not convert throws.
class SettingsLines {
 public:
  explicit SettingsLines(const QString& fileName) : m_fileName(fileName), m_lines(LoadLinesFromFile(fileName)) {}

  // Line `number` (1-based) as text.
  const std::string& text(int number) const {
    if (number > static_cast<int>(m_lines.size()))
      throw Error("Line " + std::to_string(number) + " of " + quotedPath(m_fileName) + " is missing");
    return m_lines[static_cast<size_t>(number - 1)];
  }

  // Line `number` as a decimal integer.
  int integer(int number) const {
    const std::string& line = text(number);
    const auto value = parseInteger(line);
    if (!value) throw Error("'" + line + "' is not a valid integer value");
    return *value;
  }

  // Line `number` as a flag: 0 is false, any other number true.
  bool flag(int number) const { return integer(number) != 0; }

  // Line `number` as an index into a list, the setting's range.
  int index(int number, const IntSetting& list, const char* listName) const {
    const int value = integer(number);
    if (!list.allows(value))
      throw Error("'" + text(number) + "' is not a valid index of the " + listName + " (" +
                  std::to_string(list.minimum) + " to " + std::to_string(list.maximum) + ")");
    return value;
  }

 private:
  QString m_fileName;
  std::vector<std::string> m_lines;
};

std::string flagText(bool flag) { return flag ? "-1" : "0"; }

// The memo's text with every lone CR or LF made a CR LF; a byte 0 ends it.
std::string withCrLfBreaks(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      result += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      result += c;
    }
  }
  return result;
}

// settings.dat's ten lines, applied one by one in file order.
void applySettingsLines(Settings& settings, const SettingsLines& lines,
                        const std::function<void(int choice)>& onFilterChoice) {
  settings.SpeedChoice = lines.index(1, setting::SpeedChoice, "speed list");
  settings.StreamCount = streamCountFor(settings.SpeedChoice);

  // Any version other than 1 means HTTP/1.0, and the list shows that.
  settings.HttpVersionChoice = lines.integer(2) == 1 ? 1 : 0;
  settings.RequestVersion = requestVersionFor(settings.HttpVersionChoice);

  selectAgentPreset(settings, lines.index(3, setting::AgentPresetChoice, "agent preset list"));
  settings.AgentText = settings.presetAgentText;

  settings.UseCustomAgent = lines.flag(4);

  settings.CustomAgentText = lines.text(5);
  settings.AgentText = settings.UseCustomAgent ? settings.CustomAgentText : settings.presetAgentText;

  settings.FilterColumnChoice = lines.index(6, setting::FilterColumnChoice, "filter-by list");
  settings.FilterColumn = filterColumnFor(settings.FilterColumnChoice);
  if (onFilterChoice) onFilterChoice(settings.FilterColumnChoice);

  settings.AddHeaderLines = lines.flag(7);
  settings.MaxRedirections = setting::MaxRedirections.clamped(lines.integer(8));
  settings.UseHeadRequest = lines.flag(9);
  settings.ConnectionTimeout = setting::ConnectionTimeout.clamped(lines.integer(10));
}

// connections.dat's settings by key: each line sets the setting it names.
void applyConnectionLine(Settings& settings, const std::string& line, int number, const QString& fileName) {
  const size_t equals = line.find('=');
  const std::string key(trimBlanks(std::string_view(line).substr(0, std::min(equals, line.size()))));
  if (equals == std::string::npos)
    throw Error("Line " + std::to_string(number) + " of " + quotedPath(fileName) + " is no \"key=value\" line");
  const std::string text(trimBlanks(std::string_view(line).substr(equals + 1)));
  // A text is taken as it stands; a proxy URL that has a password anyway
  // (a file edited by hand) keeps it out of the record, the summary and
  // the next save.
  if (key == setting::proxyUrl.key) {
    settings.proxyUrl = withoutProxyPassword(text);
    return;
  }
  if (key == setting::noProxy.key) {
    settings.noProxy = text;
    return;
  }
  const auto value = parseInteger(text);
  if (!value) throw Error("'" + text + "' is not a valid integer value");
  if (key == setting::keepConnections.key)
    settings.keepConnections = *value != 0;
  else if (key == setting::perHostConnections.key)
    settings.perHostConnections = setting::perHostConnections.clamped(*value);
  else if (key == setting::perHostRate.key)
    settings.perHostRate = setting::perHostRate.clamped(*value);
  else if (key == setting::retryAfterMax.key)
    settings.retryAfterMax = setting::retryAfterMax.clamped(*value);
  else if (key == setting::proxyMode.key)
    settings.proxyMode = setting::proxyMode.clamped(*value);
  else if (key == setting::chainCookies.key)
    settings.chainCookies = *value != 0;
  else if (key == setting::tlsFacts.key)
    settings.tlsFacts = *value != 0;
  else if (key == setting::pageSignals.key)
    settings.pageSignals = *value != 0;
  else if (key == setting::followRefresh.key)
    settings.followRefresh = *value != 0;
  else if (key == setting::refreshMaxDelay.key)
    settings.refreshMaxDelay = setting::refreshMaxDelay.clamped(*value);
  else
    throw Error("Line " + std::to_string(number) + " of " + quotedPath(fileName) + " names no setting: '" + key + "'");
}

// A text as one line of the file: a line break would end the value there.
std::string oneLine(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return std::string(trimBlanks(text));
}

}  // namespace

void LoadSettings(Settings& settings, const QString& folder, const std::function<void(int choice)>& onFilterChoice) {
  const QString filterFile = pathIn(folder, kFilterFileName);
  if (fileExists(filterFile)) {
    std::vector<std::string> texts = LoadLinesFromFile(filterFile);
    texts.resize(kFilterTextCount);  // missing entries are empty; no choice reads past 20
    settings.FilterTexts = std::move(texts);
  }

  const QString headerFile = pathIn(folder, kHeaderFileName);
  if (fileExists(headerFile)) settings.customHeaderText = withCrLfBreaks(readWholeFile(headerFile));

  const QString settingsFile = pathIn(folder, kSettingsFileName);
  if (fileExists(settingsFile)) {
    applySettingsLines(settings, SettingsLines(settingsFile), onFilterChoice);
  } else {
    applyDefaultSettings(settings);
    if (onFilterChoice) onFilterChoice(settings.FilterColumnChoice);
  }

  settings.FilterColumn = filterColumnFor(settings.FilterColumnChoice);
  loadConnectionSettings(settings, folder);
}

void SaveSettings(Settings& settings, const QString& folder) {
  if (settings.CustomAgentText.empty()) {
    settings.UseCustomAgent = false;
    settings.CustomAgentText = kDefaultAgentText;
    // Requests must not go out with the empty text until the next load.
    settings.AgentText = settings.presetAgentText;
  }

  writeFileSafely(pathIn(folder, kHeaderFileName), withCrLfBreaks(settings.customHeaderText));

  SaveLinesToFile({std::to_string(settings.SpeedChoice), std::to_string(settings.HttpVersionChoice),
                   std::to_string(settings.AgentPresetChoice), flagText(settings.UseCustomAgent),
                   settings.CustomAgentText, std::to_string(settings.FilterColumnChoice),
                   flagText(settings.AddHeaderLines), std::to_string(settings.MaxRedirections),
                   flagText(settings.UseHeadRequest), std::to_string(settings.ConnectionTimeout)},
                  pathIn(folder, kSettingsFileName));

  std::vector<std::string> texts = settings.FilterTexts;
  texts.resize(kFilterTextCount);
  SaveLinesToFile(texts, pathIn(folder, kFilterFileName));

  const RawHeaderPlace& place = settings.rawHeader;
  SaveLinesToFile({std::to_string(place.left), std::to_string(place.top), std::to_string(place.width),
                   std::to_string(place.height), flagText(place.visible)},
                  pathIn(folder, kRawHeaderFileName));

  saveConnectionSettings(settings, folder);
}

void loadConnectionSettings(Settings& settings, const QString& folder) {
  applyDefaultConnectionSettings(settings);
  const QString fileName = pathIn(folder, kConnectionsFileName);
  try {
    if (fileExists(fileName)) {
      const std::vector<std::string> lines = LoadLinesFromFile(fileName);
      for (size_t k = 0; k < lines.size(); ++k)
        if (!trimBlanks(lines[k]).empty()) applyConnectionLine(settings, lines[k], int(k + 1), fileName);
    }
  } catch (...) {
    settings.SettingsSummary = makeSettingsSummary(settings);
    throw;
  }
  settings.SettingsSummary = makeSettingsSummary(settings);
}

void saveConnectionSettings(const Settings& settings, const QString& folder) {
  auto line = [](const auto& declaration, const std::string& value) { return std::string(declaration.key) + "=" + value; };
  std::vector<std::string> lines{line(setting::keepConnections, settings.keepConnections ? "1" : "0"),
                                 line(setting::perHostConnections, std::to_string(settings.perHostConnections)),
                                 line(setting::perHostRate, std::to_string(settings.perHostRate)),
                                 line(setting::retryAfterMax, std::to_string(settings.retryAfterMax))};
  // The later settings only when they differ from their defaults: a file of
  // a user who never touched them stays byte for byte what it was, and an
  // older Trelvo still reads it.
  if (settings.proxyMode != setting::proxyMode.defaultValue)
    lines.push_back(line(setting::proxyMode, std::to_string(settings.proxyMode)));
  if (const std::string url = oneLine(withoutProxyPassword(settings.proxyUrl)); !url.empty())
    lines.push_back(line(setting::proxyUrl, url));
  if (const std::string list = oneLine(settings.noProxy); !list.empty()) lines.push_back(line(setting::noProxy, list));
  if (settings.chainCookies != setting::chainCookies.defaultValue)
    lines.push_back(line(setting::chainCookies, settings.chainCookies ? "1" : "0"));
  if (settings.tlsFacts != setting::tlsFacts.defaultValue)
    lines.push_back(line(setting::tlsFacts, settings.tlsFacts ? "1" : "0"));
  if (settings.pageSignals != setting::pageSignals.defaultValue)
    lines.push_back(line(setting::pageSignals, settings.pageSignals ? "1" : "0"));
  if (settings.followRefresh != setting::followRefresh.defaultValue)
    lines.push_back(line(setting::followRefresh, settings.followRefresh ? "1" : "0"));
  if (settings.refreshMaxDelay != setting::refreshMaxDelay.defaultValue)
    lines.push_back(line(setting::refreshMaxDelay, std::to_string(settings.refreshMaxDelay)));
  SaveLinesToFile(lines, pathIn(folder, kConnectionsFileName));
}

void loadRawHeaderPlace(Settings& settings, const QString& folder) {
  const QString fileName = pathIn(folder, kRawHeaderFileName);
  if (!fileExists(fileName)) return;
  const SettingsLines lines(fileName);
  RawHeaderPlace& place = settings.rawHeader;
  place.left = lines.integer(1);
  place.top = lines.integer(2);
  place.width = lines.integer(3);
  place.height = lines.integer(4);
  place.visible = lines.flag(5);
}
