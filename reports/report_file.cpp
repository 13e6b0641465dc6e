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
char LineSafe(char c) { return (c == '\r' || c == '\n' || c == '\0') ? ' ' : c; }

// Appends text as one line of the file.
void AppendLine(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(LineSafe(c));
  out += "\r\n";
}

// Appends the header as one line: its CR LF pairs become "<headerline>".
void AppendHeaderLine(std::string& out, std::string_view header) {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == '\r' && i + 1 < header.size() && header[i + 1] == '\n') {
      out += kHeaderLine;
      ++i;
    } else {
      out.push_back(LineSafe(header[i]));
    }
  }
  out += "\r\n";
}

// Whether text, from position at, starts with word in any letter case;
// word is ASCII ("<headerline>", "true"), so ASCII folding is all it needs.
bool MatchesAt(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (asciiLower(text[at + k]) != word[k]) return false;
  return true;
}

// The header text of a stored line: every "<headerline>" becomes CR LF.
std::string HeaderFromLine(std::string_view line) {
  std::string header;
  header.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '<' && MatchesAt(line, i, kHeaderLine)) {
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
std::optional<double> ParseNumber(std::string_view text, char separator) {
  text = TrimBlanks(text);
  std::string_view word = text;
  const bool negative = !word.empty() && word.front() == '-';
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  if (word.size() == 3 && MatchesAt(word, 0, "inf")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (text.size() == 3 && MatchesAt(text, 0, "nan")) return std::numeric_limits<double>::quiet_NaN();
  return ParseDecimal(text, separator);
}

// A number in the user's form, or failing that with a point.
std::optional<double> ParseAnyNumber(std::string_view text) {
  if (auto value = ParseNumber(text, DecimalSeparator())) return value;
  return ParseNumber(text, '.');
}

// "True" or "False" in any letter case, or a number that is true unless 0.
std::optional<bool> ParseBoolean(std::string_view text) {
  const std::string_view word = TrimBlanks(text);
  if (word.size() == 4 && MatchesAt(word, 0, "true")) return true;
  if (word.size() == 5 && MatchesAt(word, 0, "false")) return false;
  if (const auto number = ParseAnyNumber(word)) return *number != 0;
  return std::nullopt;
}

[[noreturn]] void ConversionError(const char* target) {
  throw ReportReadError(std::string("Could not convert variant of type (String) into type (") + target + ")", true);
}

// An integer line: a number, or failing that a boolean as 1 or 0.
template <typename Int>
Int ReadInteger(std::string_view line) {
  if (const auto value = ParseInteger<Int>(line)) return *value;
  if (const auto flag = ParseBoolean(line)) return *flag ? 1 : 0;
  ConversionError("Boolean");
}

// The response-time line.
double ReadDouble(std::string_view line) {
  if (const auto value = ParseAnyNumber(line)) return *value;
  ConversionError("Double");
}

// The isRedirect line.
bool ReadBoolean(std::string_view line) {
  if (const auto flag = ParseBoolean(line)) return *flag;
  ConversionError("Boolean");
}

// The row stored in the fifteen lines from first on.
trow RowFromLines(const std::string_view* first) {
  trow row;
  row.url = first[0];
  row.header = HeaderFromLine(first[1]);
  row.reason = first[2];
  row.contentType = first[3];
  row.finalUrl = first[4];
  row.nextUrl = first[5];
  row.host = first[6];
  row.document = first[7];
  row.protocol = first[8];
  row.statusCode = ReadInteger<std::int32_t>(first[9]);
  row.size = ReadInteger<std::int64_t>(first[10]);
  row.chainId = ReadInteger<std::int32_t>(first[11]);
  row.redirects = first[12];
  row.responseTime = ReadDouble(first[13]);
  row.isRedirect = ReadBoolean(first[14]);
  return row;
}

}  // namespace

std::string ReportText(const ResultRows& rows) {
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
    AppendLine(text, row.url);
    AppendHeaderLine(text, row.header);
    AppendLine(text, row.reason);
    AppendLine(text, row.contentType);
    AppendLine(text, row.finalUrl);
    AppendLine(text, row.nextUrl);
    AppendLine(text, row.host);
    AppendLine(text, row.document);
    AppendLine(text, row.protocol);
    AppendLine(text, std::to_string(row.statusCode));
    AppendLine(text, std::to_string(row.size));
    AppendLine(text, std::to_string(row.chainId));
    AppendLine(text, row.redirects);
    AppendLine(text, FormatGeneral(row.responseTime));
    AppendLine(text, row.isRedirect ? "True" : "False");
  }
  return text;
}

void WriteReport(const ResultRows& rows, const QString& fileName) { WriteFileSafely(fileName, ReportText(rows)); }

void ReadReport(ResultRows& rows, const QString& fileName, const std::function<void(int row)>& onOriginRow,
                const std::function<void(int rowsRead)>& progress) {
  std::string text;
  try {
    text = ReadWholeFile(fileName);
  } catch (const Error& error) {
    throw ReportReadError(error.what(), false);
  }
  rows.ClearRows();
  // Lines are taken fifteen at a time as views into the text, so a file of
  // millions of short lines costs no more than its bytes and its rows; a
  // trailing incomplete row is dropped.
  std::array<std::string_view, kLinesPerRow> lines;
  size_t filled = 0;
  ForEachLine(text, [&](std::string_view line) {
    lines[filled++] = line;
    if (filled < kLinesPerRow) return;
    filled = 0;
    // Converted before it is stored, so a failing row leaves no partial row behind.
    trow row = RowFromLines(lines.data());
    const bool isOrigin = !row.isRedirect;
    rows.nextRow() = std::move(row);
    rows.commitRow();
    const int index = rows.RowCount() - 1;
    if (isOrigin && onOriginRow) onOriginRow(index);
    if (progress && rows.RowCount() % kProgressEvery == 0) progress(rows.RowCount());
  });
}
