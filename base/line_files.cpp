#include "base/line_files.h"

#include "base/safe_write.h"

void forEachLine(std::string_view text, const std::function<void(std::string_view line)>& onLine) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = begin;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    onLine(text.substr(begin, end - begin));
    if (end < text.size() && text[end] == '\r') {
      ++end;
      if (end < text.size() && text[end] == '\n') ++end;
    } else if (end < text.size()) {
      ++end;  // a lone LF
    }
    begin = end;
  }
}

std::vector<std::string> splitIntoLines(std::string_view text) {
  std::vector<std::string> lines;
  forEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::vector<std::string> LoadLinesFromFile(const QString& fileName) {
  return splitIntoLines(readWholeFile(fileName));
}

std::string joinLines(const std::vector<std::string>& lines) {
  size_t total = 0;
  for (const auto& line : lines) total += line.size() + 2;
  std::string bytes;
  bytes.reserve(total);
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

void SaveLinesToFile(const std::vector<std::string>& lines, const QString& fileName) {
  writeFileSafely(fileName, joinLines(lines));
}
