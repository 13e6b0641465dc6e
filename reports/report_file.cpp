#include "reports/report_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bulk_memory.h"
#include "base/line_files.h"
#include "base/locale_format.h"
#include "base/safe_write.h"
#include "base/text_utils.h"

namespace {

constexpr std::string_view kHeaderLine = "<headerline>";
constexpr size_t kLinesPerRow = kReportRowLines;
// Rows between two progress calls while reading.
constexpr int kProgressEvery = 5000;

// Bytes of a report built before they are handed to the file.
constexpr size_t kPieceBytes = 1 << 20;
// Rows read before the whole file's row count is estimated from them.
constexpr int kSampleRows = 1000;

// Whether c would end or cut the field's line on reading.
bool breaksLine(char c) { return static_cast<unsigned char>(c) <= '\r' && (c == '\r' || c == '\n' || c == '\0'); }

// Appends text as one line of the file; a byte that would end or cut the
// line becomes a blank.
void appendLine(std::string& out, std::string_view text) {
  const size_t from = out.size();
  out += text;
  for (size_t i = from; i < out.size(); ++i)
    if (breaksLine(out[i])) out[i] = ' ';
  out += "\r\n";
}

// Appends the header as one line: its CR LF pairs become "<headerline>".
void appendHeaderLine(std::string& out, std::string_view header) {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == '\r' && i + 1 < header.size() && header[i + 1] == '\n') {
      out += kHeaderLine;
      ++i;
    } else {
      out.push_back(breaksLine(header[i]) ? ' ' : header[i]);
    }
  }
  out += "\r\n";
}

// Appends an integer as one line.
template <typename Int>
void appendNumberLine(std::string& out, Int value) {
  std::array<char, 24> digits;  // a 64-bit integer with its sign takes 20
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec != std::errc()) throw Error("a number too long to write");
  out.append(digits.data(), result.ptr);
  out += "\r\n";
}

// Appends the fifteen lines of row.
void appendRow(std::string& out, const trow& row) {
  appendLine(out, row.url);
  appendHeaderLine(out, row.header);
  appendLine(out, row.reason);
  appendLine(out, row.contentType);
  appendLine(out, row.finalUrl);
  appendLine(out, row.nextUrl);
  appendLine(out, row.host);
  appendLine(out, row.document);
  appendLine(out, row.protocol);
  appendNumberLine(out, row.statusCode);
  appendNumberLine(out, row.size);
  appendNumberLine(out, row.chainId);
  appendLine(out, row.redirects);
  appendLine(out, formatGeneral(row.responseTime));
  appendLine(out, row.isRedirect ? "True" : "False");
}

// The TLS facts follow the rows, when they were recorded, as three lines:
// kTlsFactsMark; the distinct facts, six fields each (protocol, cipher,
// issuer, not-after seconds, stapled 1 or 0, days left) all separated by
// tabs; and "row:fact" pairs separated by tabs, for the rows that have facts,
// fact counting from 0 in the line before. Fewer than fifteen lines after the
// last row are an incomplete row to every reader that knows nothing of
// them, which drops it: such a reader reads the rows as they are.
constexpr std::string_view kTlsFactsMark = "<tlsfacts>";
constexpr size_t kTlsFactsLines = 3;
constexpr size_t kTlsFactFields = 6;

// Appends a text as one tab-separated field: a tab, CR, LF or NUL in it
// (none of OpenSSL's names holds one) becomes a blank.
void appendTlsField(std::string& out, std::string_view text) {
  const size_t from = out.size();
  out += text;
  for (size_t i = from; i < out.size(); ++i)
    if (out[i] == '\t' || breaksLine(out[i])) out[i] = ' ';
}

// The TLS facts after the rows, written piece by piece: the pairs of a
// million rows take megabytes.
class TlsFactsTrailer {
 public:
  explicit TlsFactsTrailer(const ResultRows& rows) : m_rows(rows) {}

  // Appends the next part; false once the last has been appended.
  bool append(std::string& out) {
    if (!m_started) {
      m_started = true;
      out += kTlsFactsMark;
      out += "\r\n";
      std::vector<const RowTlsFacts*> distinct;
      for (int k = 0; k < m_rows.RowCount(); ++k)
        if (const RowTlsFacts* tls = m_rows[k].tls; tls && m_numbers.try_emplace(tls, int(distinct.size())).second)
          distinct.push_back(tls);
      for (size_t k = 0; k < distinct.size(); ++k) {
        const TlsFacts& facts = distinct[k]->facts;
        if (k > 0) out += '\t';
        appendTlsField(out, facts.protocol);
        out += '\t';
        appendTlsField(out, facts.cipher);
        out += '\t';
        appendTlsField(out, facts.issuer);
        out += '\t' + std::to_string(facts.notAfterUnix) + '\t' + (facts.ocspStapled ? "1" : "0") + '\t' +
               std::to_string(distinct[k]->daysLeft);
      }
      out += "\r\n";
    }
    bool first = m_next == 0;
    for (; m_next < m_rows.RowCount() && out.size() < kPieceBytes; ++m_next) {
      const RowTlsFacts* tls = m_rows[m_next].tls;
      if (!tls) continue;
      if (!first || m_pairs > 0) out += '\t';
      first = false;
      ++m_pairs;
      out += std::to_string(m_next) + ':' + std::to_string(m_numbers.at(tls));
    }
    if (m_next < m_rows.RowCount()) return true;
    out += "\r\n";
    return false;
  }

 private:
  const ResultRows& m_rows;
  std::unordered_map<const RowTlsFacts*, int> m_numbers;
  bool m_started = false;
  int m_next = 0;
  std::int64_t m_pairs = 0;
};

// Splits text at tabs.
std::vector<std::string_view> tabFields(std::string_view text) {
  std::vector<std::string_view> fields;
  if (text.empty()) return fields;
  for (size_t from = 0;;) {
    const size_t tab = text.find('\t', from);
    fields.push_back(text.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
    if (tab == std::string_view::npos) return fields;
    from = tab + 1;
  }
}

// Gives rows the TLS facts of the lines after their last row, when those
// are the three lines of the facts: the rows were recorded with them. A fact
// or pair that does not read (a damaged or hand-made file) is passed over.
void readTlsFacts(ResultRows& rows, const std::string_view* lines, size_t count) {
  if (count < kTlsFactsLines || lines[0] != kTlsFactsMark) return;
  rows.setTlsFactsTaken(true);
  std::vector<const RowTlsFacts*> facts;
  const std::vector<std::string_view> fields = tabFields(lines[1]);
  for (size_t k = 0; k + kTlsFactFields <= fields.size(); k += kTlsFactFields) {
    RowTlsFacts fact;
    fact.facts.protocol = fields[k];
    fact.facts.cipher = fields[k + 1];
    fact.facts.issuer = fields[k + 2];
    const auto notAfter = parseInteger<std::int64_t>(fields[k + 3]);
    const auto daysLeft = parseInteger<std::int64_t>(fields[k + 5]);
    fact.facts.notAfterUnix = notAfter.value_or(0);
    fact.facts.ocspStapled = fields[k + 4] == "1";
    fact.daysLeft = daysLeft.value_or(0);
    facts.push_back(notAfter && daysLeft ? rows.keepTlsFacts(fact) : nullptr);
  }
  for (const std::string_view pair : tabFields(lines[2])) {
    const size_t colon = pair.find(':');
    if (colon == std::string_view::npos) continue;
    const auto row = parseInteger<std::int64_t>(pair.substr(0, colon));
    const auto fact = parseInteger<std::int64_t>(pair.substr(colon + 1));
    if (!row || !fact || *row < 0 || *row >= rows.RowCount() || *fact < 0 || size_t(*fact) >= facts.size()) continue;
    rows.at(int(*row)).tls = facts[size_t(*fact)];
  }
}

// The page signals follow the rows (and the TLS facts, when both were
// recorded) as two lines: kPageSignalsMark, then, for each row that has
// signals or a redirect type, six tab-separated fields: the row, its
// redirect type (redirectTypeText), "1" when it has page signals else "0",
// canonical, robots and title (a tab, CR, LF or NUL in them a blank). Still
// fewer than fifteen lines after the last row with the TLS facts' three.
constexpr std::string_view kPageSignalsMark = "<pagesignals>";
constexpr size_t kPageSignalsLines = 2;
constexpr size_t kPageSignalFields = 6;

// The page signals after the rows (and the TLS facts), written piece by piece.
class PageSignalsTrailer {
 public:
  explicit PageSignalsTrailer(const ResultRows& rows) : m_rows(rows) {}

  // Appends the next part; false once the last has been appended.
  bool append(std::string& out) {
    if (!m_started) {
      m_started = true;
      out += kPageSignalsMark;
      out += "\r\n";
    }
    for (; m_next < m_rows.RowCount() && out.size() < kPieceBytes; ++m_next) {
      const trow& row = m_rows[m_next];
      if (!row.page && row.redirectType == RedirectType::None) continue;
      if (m_entries++ > 0) out += '\t';
      out += std::to_string(m_next) + '\t' + redirectTypeText(row.redirectType) + '\t' + (row.page ? "1" : "0");
      static const PageSignals kNone;
      const PageSignals& page = row.page ? *row.page : kNone;
      for (const std::string* text : {&page.canonical, &page.robots, &page.title}) {
        out += '\t';
        appendTlsField(out, *text);
      }
    }
    if (m_next < m_rows.RowCount()) return true;
    out += "\r\n";
    return false;
  }

 private:
  const ResultRows& m_rows;
  bool m_started = false;
  int m_next = 0;
  std::int64_t m_entries = 0;
};

// Gives rows the page signals of the two lines at `lines`, when they are
// those; an entry that does not read is passed over.
void readPageSignals(ResultRows& rows, const std::string_view* lines) {
  rows.setPageSignalsTaken(true);
  const std::vector<std::string_view> fields = tabFields(lines[1]);
  for (size_t k = 0; k + kPageSignalFields <= fields.size(); k += kPageSignalFields) {
    const auto row = parseInteger<std::int64_t>(fields[k]);
    if (!row || *row < 0 || *row >= rows.RowCount()) continue;
    trow& target = rows.at(int(*row));
    target.redirectType = redirectTypeFromText(std::string(fields[k + 1]));
    if (fields[k + 2] == "1")
      target.page = rows.keepPageSignals(
          {std::string(fields[k + 3]), std::string(fields[k + 4]), std::string(fields[k + 5])});
  }
}

// The lines after the last complete row: the TLS facts and then the page
// signals, each when recorded. Anything else there is an incomplete row,
// dropped as it always was.
struct Trailers {
  const std::string_view* tls = nullptr;   // its three lines, or null
  const std::string_view* page = nullptr;  // its two lines, or null
};
Trailers trailersOf(const std::string_view* lines, size_t count) {
  size_t at = 0;
  if (count >= kTlsFactsLines && lines[0] == kTlsFactsMark) at = kTlsFactsLines;
  const bool page = count - at == kPageSignalsLines && lines[at] == kPageSignalsMark;
  if (at + (page ? kPageSignalsLines : 0) != count) return {};
  return {at > 0 ? lines : nullptr, page ? lines + at : nullptr};
}

void readTrailers(ResultRows& rows, const std::string_view* lines, size_t count) {
  const Trailers trailers = trailersOf(lines, count);
  if (trailers.tls) readTlsFacts(rows, trailers.tls, kTlsFactsLines);
  if (trailers.page) readPageSignals(rows, trailers.page);
}

// Whether text, from position at, starts with word in any letter case;
// word is ASCII ("<headerline>", "true"), so ASCII folding is all it needs.
bool matchesAt(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (asciiLower(text[at + k]) != word[k]) return false;
  return true;
}

// Whether a "<headerline>" in any letter case starts at position at; the
// writer's own form is tested first, in one go.
bool headerLineAt(std::string_view line, size_t at) {
  if (line.size() - at < kHeaderLine.size()) return false;
  return std::memcmp(line.data() + at, kHeaderLine.data(), kHeaderLine.size()) == 0 || matchesAt(line, at, kHeaderLine);
}

// The header text of a stored line: every "<headerline>" becomes CR LF.
// The markers are counted first, so the header is made in one buffer of its
// exact size: a row keeps no spare capacity, and a long line is copied once.
std::string headerFromLine(std::string_view line) {
  size_t markers = 0;
  for (size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1))
    if (headerLineAt(line, at)) {
      ++markers;
      at += kHeaderLine.size() - 1;
    }
  if (markers == 0) return std::string(line);
  std::string header(line.size() - markers * (kHeaderLine.size() - 2), '\0');
  char* out = header.data();
  size_t from = 0;
  for (size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
    if (!headerLineAt(line, at)) continue;
    out = std::copy(line.data() + from, line.data() + at, out);
    *out++ = '\r';
    *out++ = '\n';
    from = at + kHeaderLine.size();
    at = from - 1;
  }
  std::copy(line.data() + from, line.data() + line.size(), out);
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

// The numbers of the row held in the fifteen lines from first on.
struct RowNumbers {
  std::int32_t statusCode;
  std::int64_t size;
  std::int32_t chainId;
  double responseTime;
  bool isRedirect;
};

RowNumbers readNumbers(const std::string_view* first) {
  return {readInteger<std::int32_t>(first[9]), readInteger<std::int64_t>(first[10]),
          readInteger<std::int32_t>(first[11]), readDouble(first[13]), readBoolean(first[14])};
}

// Stores the row held in the fifteen lines from first on as the next row
// of rows. The numbers are converted before the row is taken, so a failing
// row leaves no partial row behind.
void storeRow(ResultRows& rows, const std::string_view* first) {
  const auto [statusCode, size, chainId, responseTime, isRedirect] = readNumbers(first);
  // Each text gets a buffer of its own size (assigning into a string would
  // round its capacity up).
  trow& row = rows.nextRow();
  row.url = std::string(first[0]);
  row.header = headerFromLine(first[1]);
  row.reason = std::string(first[2]);
  row.contentType = std::string(first[3]);
  row.finalUrl = std::string(first[4]);
  row.nextUrl = std::string(first[5]);
  row.host = std::string(first[6]);
  row.document = std::string(first[7]);
  row.protocol = std::string(first[8]);
  row.statusCode = statusCode;
  row.size = size;
  row.chainId = chainId;
  row.redirects = std::string(first[12]);
  row.responseTime = responseTime;
  row.isRedirect = isRedirect;
  rows.commitRow();
}

// Why a file's lines ran out before a complete row, when that is no proper
// end of a report: a byte 0 cut the text (a damaged file, or none of ours),
// or a file with text in it gave no row at all. Empty for a proper end: the
// end of the file, an empty file, or an incomplete last row after complete
// ones (a copy cut short keeps its complete rows, as before).
std::string earlyEnd(const FileLines& file, std::int64_t rowsRead, size_t linesOfLastRow) {
  if (file.zeroByteLine() > 0)
    return "line " + std::to_string(file.zeroByteLine()) + " holds a zero byte (at byte " +
           std::to_string(file.zeroBytePosition()) +
           " of the file), which no report holds: the file is damaged or is no report, and nothing after it was read";
  if (rowsRead == 0 && linesOfLastRow > 0)
    return "its " + std::to_string(linesOfLastRow) + (linesOfLastRow == 1 ? " line makes" : " lines make") +
           " no complete row of 15 lines: the file is no report";
  return {};
}

std::string quoted(const QString& fileName) { return "\"" + fileName.toLocal8Bit().toStdString() + "\": "; }

}  // namespace

void appendReportRow(std::string& out, const trow& row) { appendRow(out, row); }

void storeReportRow(ResultRows& rows, const std::string_view* lines) { storeRow(rows, lines); }

struct ReportReader::Lines {
  explicit Lines(const QString& fileName) : file(fileName) {}
  FileLines file;
  std::array<std::string_view, kLinesPerRow> lines;
};

ReportReader::ReportReader(const QString& fileName, bool wholeHeaders) : m_wholeHeaders(wholeHeaders) {
  try {
    m_lines = std::make_unique<Lines>(fileName);
    m_lines->file.skipByteOrderMark();
  } catch (const Error& error) {
    throw ReportReadError(error.what(), false);
  }
}

ReportReader::~ReportReader() = default;

bool ReportReader::next(trow& row) {
  size_t got = 0;
  try {
    got = m_lines->file.next(m_lines->lines.data(), kLinesPerRow);
  } catch (const Error& error) {
    throw ReportReadError(error.what(), true);
  }
  if (got < kLinesPerRow) {
    const std::string why = earlyEnd(m_lines->file, m_rowsRead, got);
    if (!why.empty()) throw ReportReadError(why, true);
    m_trailingLines = got;
    return false;
  }
  const std::string_view* first = m_lines->lines.data();
  const RowNumbers numbers = readNumbers(first);
  // Assigned, so the buffers of the row handed in are used again.
  row.url.assign(first[0]);
  if (m_wholeHeaders) {
    row.header = headerFromLine(first[1]);
  } else {
    size_t end = first[1].size();
    for (size_t at = first[1].find('<'); at != std::string_view::npos; at = first[1].find('<', at + 1))
      if (headerLineAt(first[1], at)) {
        end = at;
        break;
      }
    row.header.assign(first[1].substr(0, end));
  }
  row.reason.assign(first[2]);
  row.contentType.assign(first[3]);
  row.finalUrl.assign(first[4]);
  row.nextUrl.assign(first[5]);
  row.host.assign(first[6]);
  row.document.assign(first[7]);
  row.protocol.assign(first[8]);
  row.statusCode = numbers.statusCode;
  row.size = numbers.size;
  row.chainId = numbers.chainId;
  row.redirects.assign(first[12]);
  row.responseTime = numbers.responseTime;
  row.isRedirect = numbers.isRedirect;
  ++m_rowsRead;
  return true;
}

std::optional<std::string> ReportReader::pageSignalEntries(std::int64_t rowOffset) const {
  const Trailers trailers = trailersOf(m_lines->lines.data(), m_trailingLines);
  if (!trailers.page) return std::nullopt;
  // Each entry as it stands, its row moved; an entry whose row does not
  // read is left out, as opening the report would pass it over.
  std::string entries;
  const std::vector<std::string_view> fields = tabFields(trailers.page[1]);
  for (size_t k = 0; k + kPageSignalFields <= fields.size(); k += kPageSignalFields) {
    const auto row = parseInteger<std::int64_t>(fields[k]);
    if (!row || *row < 0 || *row >= m_rowsRead) continue;
    if (!entries.empty()) entries += '\t';
    entries += std::to_string(*row + rowOffset);
    for (size_t f = 1; f < kPageSignalFields; ++f) {
      entries += '\t';
      entries += fields[k + f];
    }
  }
  return entries;
}

std::string pageSignalsTrailer(std::string_view entries) {
  return std::string(kPageSignalsMark) + "\r\n" + std::string(entries) + "\r\n";
}

size_t ReportReader::position() const { return m_lines->file.position(); }

size_t ReportReader::expectedSize() const { return m_lines->file.expectedSize(); }

NextPiece reportPieces(const ResultRows& rows) {
  // A report of no rows stays empty: the trailers' lines alone would be no
  // report.
  std::shared_ptr<TlsFactsTrailer> tls;
  if (rows.tlsFactsTaken() && rows.RowCount() > 0) tls = std::make_shared<TlsFactsTrailer>(rows);
  std::shared_ptr<PageSignalsTrailer> page;
  if (rows.pageSignalsTaken() && rows.RowCount() > 0) page = std::make_shared<PageSignalsTrailer>(rows);
  return [&rows, next = 0, tls, page](std::string& piece) mutable {
    piece.reserve(kPieceBytes + 4096);
    while (next < rows.RowCount() && piece.size() < kPieceBytes) appendRow(piece, rows[next++]);
    if (next < rows.RowCount()) return true;
    if (tls && tls->append(piece)) return true;
    tls.reset();
    return page && page->append(piece);
  };
}

std::string reportText(const ResultRows& rows) { return joinPieces(reportPieces(rows)); }

void WriteReport(const ResultRows& rows, const QString& fileName) { writeFileSafely(fileName, reportPieces(rows)); }

void ReadReport(ResultRows& rows, const QString& fileName, const std::function<void(int row)>& onOriginRow,
                const std::function<void(int rowsRead, double shareRead)>& progress) {
  // The file is opened and its first piece read before the rows are
  // cleared, so a file that cannot be read at all leaves them as they were.
  std::optional<FileLines> file;
  try {
    file.emplace(fileName);
    file->skipByteOrderMark();
  } catch (const Error& error) {
    throw ReportReadError(error.what(), false);
  }
  // Lines are taken fifteen at a time; a trailing incomplete row is dropped.
  std::array<std::string_view, kLinesPerRow> lines;
  size_t got = 0;
  const auto readRow = [&](bool rowsReplaced) {
    got = 0;
    try {
      got = file->next(lines.data(), kLinesPerRow);
    } catch (const Error& error) {
      throw ReportReadError(error.what(), rowsReplaced);
    }
    if (got < kLinesPerRow) {
      const std::string why = earlyEnd(*file, rows.RowCount() * std::int64_t(rowsReplaced), got);
      if (!why.empty()) throw ReportReadError(quoted(fileName) + why, rowsReplaced);
    }
    return got == kLinesPerRow;
  };
  // A file that is no report at all (its first row cut by a byte 0, or too
  // short for one) is refused before the rows are cleared.
  bool more = readRow(false);
  rows.ClearRows();
  // The rows' texts take about as many bytes as the file: room for them at
  // once, in huge pages, spares a page fault every 4 KB.
  const HeapRoom textRoom(file->expectedSize() / 4 * 5);
  for (; more; more = readRow(true)) {
    storeRow(rows, lines.data());
    const int index = rows.RowCount() - 1;
    // The rows seen so far tell about how many the file holds.
    if (index == kSampleRows && file->expectedSize() > 0) {
      const double share = double(file->position()) / double(file->expectedSize());
      const double estimate = (kSampleRows + 1) / share * 1.02;
      rows.reserve(static_cast<int>(std::min(estimate, double(std::numeric_limits<int>::max()))));
    }
    if (!rows[index].isRedirect && onOriginRow) onOriginRow(index);
    if (progress && rows.RowCount() % kProgressEvery == 0) {
      // A pipe has no size to tell the share by.
      const size_t size = file->expectedSize();
      progress(rows.RowCount(), size ? std::min(1.0, double(file->position()) / double(size)) : 0.0);
    }
  }
  // What came after the last complete row: the rows' TLS facts and page
  // signals, if any.
  if (rows.RowCount() > 0) readTrailers(rows, lines.data(), got);
}
