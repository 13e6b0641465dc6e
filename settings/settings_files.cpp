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

  // Line `number` as an index into a list of count entries.
  int index(int number, int count, const char* list) const {
    const int value = integer(number);
    if (value < 0 || value >= count)
      throw Error("'" + text(number) + "' is not a valid index of the " + list + " (0 to " + std::to_string(count - 1) +
                  ")");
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
  settings.SpeedChoice = lines.index(1, static_cast<int>(SpeedChoices.size()), "speed list");
  settings.StreamCount = streamCountFor(settings.SpeedChoice);

  // Any version other than 1 means HTTP/1.0, and the list shows that.
  settings.HttpVersionChoice = lines.integer(2) == 1 ? 1 : 0;
  settings.RequestVersion = requestVersionFor(settings.HttpVersionChoice);

  selectAgentPreset(settings, lines.index(3, static_cast<int>(AgentPresets.size()), "agent preset list"));
  settings.AgentText = settings.presetAgentText;

  settings.UseCustomAgent = lines.flag(4);

  settings.CustomAgentText = lines.text(5);
  settings.AgentText = settings.UseCustomAgent ? settings.CustomAgentText : settings.presetAgentText;

  settings.FilterColumnChoice = lines.index(6, kFilterChoiceCount, "filter-by list");
  settings.FilterColumn = filterColumnFor(settings.FilterColumnChoice);
  if (onFilterChoice) onFilterChoice(settings.FilterColumnChoice);

  settings.AddHeaderLines = lines.flag(7);
  settings.MaxRedirections = std::clamp(lines.integer(8), 1, 100);
  settings.UseHeadRequest = lines.flag(9);
  settings.ConnectionTimeout = std::clamp(lines.integer(10), 1, 180);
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

  settings.SettingsSummary = makeSettingsSummary(settings);
  settings.FilterColumn = filterColumnFor(settings.FilterColumnChoice);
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
