#include "reports/report_file.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/line_files.h"
#include "base/locale_format.h"
#include "base/safe_write.h"
#include "base/text_utils.h"

namespace {

constexpr std::string_view kHeaderLine = "<headerline>";
constexpr size_t kLinesPerRow = 15;
// Rows between two progress calls while reading.
constexpr int kProgressEvery = 5000;

// A byte that would end or cut the field's line on reading becomes a blank.
char lineSafe(char c) { return (c == '\r' || c == '\n' || c == '\0') ? ' ' : c; }

// Appends text as one line of the file.
void appendLine(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(lineSafe(c));
  out += "\r\n";
}

// Appends the header as one line: its CR LF pairs become "<headerline>".
void appendHeaderLine(std::string& out, std::string_view header) {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == '\r' && i + 1 < header.size() && header[i + 1] == '\n') {
      out += kHeaderLine;
      ++i;
    } else {
      out.push_back(lineSafe(header[i]));
    }
  }
  out += "\r\n";
}

// Whether text, from position at, starts with word in any letter case;
// word is ASCII ("<headerline>", "true"), so ASCII folding is all it needs.
bool matchesAt(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (asciiLower(text[at + k]) != word[k]) return false;
  return true;
}

// The header text of a stored line: every "<headerline>" becomes CR LF.
std::string headerFromLine(std::string_view line) {
  std::string header;
  header.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '<' && matchesAt(line, i, kHeaderLine)) {
      header += "\r\n";
      i += kHeaderLine.size() - 1;
    } else {
      header.push_back(line[i]);
    }
  }
  return header;
}

// A number written with separator, blanks around it allowed; also the
// writer's forms of the values that are no finite number.
std::optional<double> parseNumber(std::string_view text, char separator) {
  text = trimBlanks(text);
  std::string_view word = text;
  const bool negative = !word.empty() && word.front() == '-';
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  if (word.size() == 3 && matchesAt(word, 0, "inf")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (text.size() == 3 && matchesAt(text, 0, "nan")) return std::numeric_limits<double>::quiet_NaN();
  return parseDecimal(text, separator);
}

// A number in the user's form, or failing that with a point.
std::optional<double> parseAnyNumber(std::string_view text) {
  if (auto value = parseNumber(text, decimalSeparator())) return value;
  return parseNumber(text, '.');
}

// "True" or "False" in any letter case, or a number that is true unless 0.
std::optional<bool> parseBoolean(std::string_view text) {
  const std::string_view word = trimBlanks(text);
  if (word.size() == 4 && matchesAt(word, 0, "true")) return true;
  if (word.size() == 5 && matchesAt(word, 0, "false")) return false;
  if (const auto number = parseAnyNumber(word)) return *number != 0;
  return std::nullopt;
}

[[noreturn]] void conversionError(const char* target) {
  throw ReportReadError(std::string("Could not convert variant of type (String) into type (") + target + ")", true);
}

// An integer line: a number, or failing that a boolean as 1 or 0.
template <typename Int>
Int readInteger(std::string_view line) {
  if (const auto value = parseInteger<Int>(line)) return *value;
  if (const auto flag = parseBoolean(line)) return *flag ? 1 : 0;
  conversionError("Boolean");
}

// The response-time line.
double readDouble(std::string_view line) {
  if (const auto value = parseAnyNumber(line)) return *value;
  conversionError("Double");
}

// The isRedirect line.
bool readBoolean(std::string_view line) {
  if (const auto flag = parseBoolean(line)) return *flag;
  conversionError("Boolean");
}

// The row stored in the fifteen lines from first on.
trow rowFromLines(const std::string_view* first) {
  trow row;
  row.url = first[0];
  row.header = headerFromLine(first[1]);
  row.reason = first[2];
  row.contentType = first[3];
  row.finalUrl = first[4];
  row.nextUrl = first[5];
  row.host = first[6];
  row.document = first[7];
  row.protocol = first[8];
  row.statusCode = readInteger<std::int32_t>(first[9]);
  row.size = readInteger<std::int64_t>(first[10]);
  row.chainId = readInteger<std::int32_t>(first[11]);
  row.redirects = first[12];
  row.responseTime = readDouble(first[13]);
  row.isRedirect = readBoolean(first[14]);
  return row;
}

}  // namespace

std::string reportText(const ResultRows& rows) {
  std::string text;
  size_t estimate = 0;
  for (int i = 0; i < rows.RowCount(); ++i) {
    const trow& row = rows[i];
    estimate += row.url.size() + row.header.size() * 2 + row.reason.size() + row.contentType.size() +
                row.finalUrl.size() + row.nextUrl.size() + row.host.size() + row.document.size() +
                row.protocol.size() + row.redirects.size() + 100;
  }
  text.reserve(estimate);
  for (int i = 0; i < rows.RowCount(); ++i) {
    const trow& row = rows[i];
    appendLine(text, row.url);
    appendHeaderLine(text, row.header);
    appendLine(text, row.reason);
    appendLine(text, row.contentType);
    appendLine(text, row.finalUrl);
    appendLine(text, row.nextUrl);
    appendLine(text, row.host);
    appendLine(text, row.document);
    appendLine(text, row.protocol);
    appendLine(text, std::to_string(row.statusCode));
    appendLine(text, std::to_string(row.size));
    appendLine(text, std::to_string(row.chainId));
    appendLine(text, row.redirects);
    appendLine(text, formatGeneral(row.responseTime));
    appendLine(text, row.isRedirect ? "True" : "False");
  }
  return text;
}

void WriteReport(const ResultRows& rows, const QString& fileName) { writeFileSafely(fileName, reportText(rows)); }

void ReadReport(ResultRows& rows, const QString& fileName, const std::function<void(int row)>& onOriginRow,
                const std::function<void(int rowsRead)>& progress) {
  std::string text;
  try {
    text = readWholeFile(fileName);
  } catch (const Error& error) {
    throw ReportReadError(error.what(), false);
  }
  rows.ClearRows();
  // Lines are taken fifteen at a time as views into the text, so a file of
  // millions of short lines costs no more than its bytes and its rows; a
  // trailing incomplete row is dropped.
  std::array<std::string_view, kLinesPerRow> lines;
  size_t filled = 0;
  forEachLine(text, [&](std::string_view line) {
    lines[filled++] = line;
    if (filled < kLinesPerRow) return;
    filled = 0;
    // Converted before it is stored, so a failing row leaves no partial row behind.
    trow row = rowFromLines(lines.data());
    const bool isOrigin = !row.isRedirect;
    rows.nextRow() = std::move(row);
    rows.commitRow();
    const int index = rows.RowCount() - 1;
    if (isOrigin && onOriginRow) onOriginRow(index);
    if (progress && rows.RowCount() % kProgressEvery == 0) progress(rows.RowCount());
  });
}
