#include "intake/csv_cells.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/errors.h"
#include "base/line_files.h"

namespace {

// In order of preference: an earlier candidate wins a tie.
constexpr std::array<char, 10> kCandidates = {',', ';', '#', '\t', '|', '@', '*', '-', '+', '&'};

int countOccurrences(std::string_view line, char candidate) {
  return static_cast<int>(std::count(line.begin(), line.end(), candidate));
}

// Runs of the candidate: a run of odd length counts once and one of even
// length not at all (a doubled character reads as an escaped one), except
// that the run ending the line always counts.
int countRuns(std::string_view line, char candidate) {
  int runs = 0;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != candidate) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < line.size() && line[end] == candidate) ++end;
    if (end == line.size() || (end - i) % 2 == 1) ++runs;
    i = end;
  }
  return runs;
}

// The first candidate whose counts in both lines are equal and the highest.
char chooseByEqualCounts(std::string_view line1, std::string_view line2, int (*count)(std::string_view, char)) {
  char chosen = 0;
  int best = 0;
  for (char candidate : kCandidates) {
    const int a = count(line1, candidate);
    if (a > best && a == count(line2, candidate)) {
      best = a;
      chosen = candidate;
    }
  }
  return chosen;
}

// The cell raw stands for: code 11 (a line break inside a cell as
// spreadsheets store it) made CR LF and, in a quoted cell or the last one,
// doubled quotes made single. Built in cell, whose buffer the next cell reuses.
void makeCell(std::string_view raw, bool undoubleQuotes, std::string& cell) {
  cell.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (undoubleQuotes && raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') {
      cell += '"';
      ++i;
    } else if (raw[i] == '\v') {
      cell += "\r\n";
    } else {
      cell += raw[i];
    }
  }
}

}  // namespace

char chooseCsvDelimiter(std::string_view line1, std::string_view line2) {
  if (char chosen = chooseByEqualCounts(line1, line2, countRuns)) return chosen;
  if (char chosen = chooseByEqualCounts(line1, line2, countOccurrences)) return chosen;
  char chosen = 0;
  int best = 0;
  for (char candidate : kCandidates) {
    const int count = std::max(countOccurrences(line1, candidate), countOccurrences(line2, candidate));
    if (count > best) {
      best = count;
      chosen = candidate;
    }
  }
  return chosen;
}

void forEachCsvCell(std::string_view line, char delimiter, const CsvCellHandler& onCell) {
  std::string cell;  // one buffer for the line's cells: a wide line is handed on cell by cell
  const auto hand = [&](std::string_view raw, bool undoubleQuotes) {
    makeCell(raw, undoubleQuotes, cell);
    onCell(cell);
  };
  const auto findDelimiter = [&](size_t from) {
    return delimiter == 0 ? std::string_view::npos : line.find(delimiter, from);
  };
  size_t pos = 0;
  for (size_t next; (next = findDelimiter(pos)) != std::string_view::npos;) {
    if (line[pos] != '"') {
      hand(line.substr(pos, next - pos), false);
      pos = next + 1;
      continue;
    }
    // A quoted cell ends at the first quote that is not doubled; it may
    // hold delimiters. Text between that quote and the next delimiter is
    // dropped. Without a closing quote the cell is empty and reading goes on
    // after the first delimiter, so the cells after a stray quote survive.
    size_t close = pos + 1;
    for (;;) {
      close = line.find('"', close);
      if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '"') break;
      close += 2;
    }
    if (close == std::string_view::npos) {
      hand({}, false);
      pos = next + 1;
      continue;
    }
    hand(line.substr(pos + 1, close - pos - 1), true);
    const size_t after = findDelimiter(close + 1);
    pos = after == std::string_view::npos ? line.size() : after + 1;
  }
  std::string_view rest = line.substr(pos);
  if (rest.empty()) return;
  if (rest.front() == '"') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  hand(rest, true);
}

std::vector<std::string> splitCsvLine(std::string_view line, char delimiter) {
  std::vector<std::string> cells;
  forEachCsvCell(line, delimiter, [&](const std::string& cell) { cells.push_back(cell); });
  return cells;
}

void readCsvCells(std::string_view text, const CsvCellHandler& onCell, const ReadProgress& onProgress) {
  // One pass over the lines, nothing copied: the first line waits for the
  // second, which takes part in choosing the delimiter.
  std::string_view first;
  size_t lineCount = 0;
  char delimiter = 0;
  // No report at all without a receiver: a comparison a line.
  const size_t step = readProgressStep(text.size());
  size_t nextReport = onProgress ? step : SIZE_MAX;
  const auto lineRead = [&](std::string_view line) {
    const size_t read = static_cast<size_t>(line.data() + line.size() - text.data());
    if (read < nextReport) return;
    nextReport = read + step;
    onProgress(read);
  };
  forEachLine(text, [&](std::string_view line) {
    ++lineCount;
    if (lineCount == 1) {
      first = line;
      return;
    }
    if (lineCount == 2) {
      delimiter = chooseCsvDelimiter(first, line);
      forEachCsvCell(first, delimiter, onCell);
    }
    forEachCsvCell(line, delimiter, onCell);
    lineRead(line);
  });
  if (lineCount == 0) throw Error("File is empty");
  if (lineCount == 1) forEachCsvCell(first, chooseCsvDelimiter(first, {}), onCell);
}
