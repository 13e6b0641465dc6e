// The report file: every row of ResultRows, fifteen lines a row, nothing
// before, between or after the rows. The header's CR LF pairs are stored as
// "<headerline>"; any other CR, LF or NUL in a field is written as a blank, so
// a file read back and written again gives the same bytes.
//
// Rows recorded with their TLS facts (ResultRows::tlsFactsTaken) are followed
// by three lines that hold the facts. A reader that does not know them takes
// them for an incomplete last row and drops it, as it always has: the file
// is still a report to it, with the same rows. Rows recorded with page
// signals (ResultRows::pageSignalsTaken) are followed, after those, by two
// lines that hold the signals and redirect types, read the same way.
// ReadReport reads both back; ReportReader (merging, comparing) passes over
// them, and hands over the page signals for merging.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/result_rows.h"
#include "base/safe_write.h"

// Rows 0 to RowCount()-1 as the bytes of a report file, in pieces of about
// kFilePieceBytes (a row is never split); rows must outlive the pieces.
NextPiece reportPieces(const ResultRows& rows);

// The same bytes in one text.
std::string reportText(const ResultRows& rows);

// Appends the fifteen lines of one row, as the report file holds it.
void appendReportRow(std::string& out, const trow& row);
// The lines a row takes in a report file, each ended by CR LF.
inline constexpr size_t kReportRowLines = 15;
// Appends the row held in the kReportRowLines lines from lines[0] on (without
// their CR LF) to rows, as ReadReport would; throws ReportReadError
// (rowsReplaced true) when a number line does not convert, appending nothing.
void storeReportRow(ResultRows& rows, const std::string_view* lines);

// Why ReadReport stopped, and whether the rows were touched by then. Open
// Report needs the difference: a file that cannot be read leaves the rows and
// the grid as they were; a line that does not convert comes after the rows
// were cleared, so the grid must be emptied and refilled from what was read.
struct ReportReadError : Error {
  ReportReadError(const std::string& message, bool rowsReplaced) : Error(message), rowsReplaced(rowsReplaced) {}
  // false: the file could not be opened or read, nothing changed. true: the
  // rows were cleared; the complete rows before the bad line (or before the
  // place where the file stopped being readable) are in place.
  bool rowsReplaced;
};

// Writes rows 0 to RowCount()-1 (safe write: a failure leaves the old file),
// streamed in pieces. Throws Error naming the file and the reason.
void WriteReport(const ResultRows& rows, const QString& fileName);

// Replaces rows with the file's rows. onOriginRow(index) is called for each
// origin row (isRedirect false) once it is complete, in file order: the
// results grid appends a line for it. progress(rowsRead, shareRead) is
// called every 5000 rows, with the share of the file's bytes read (0 to 1).
// A UTF-8 byte order mark at the file's start is skipped. The file is read
// piece by piece through one buffer, the first piece before any row is
// cleared. A trailing incomplete row is dropped; an empty file is a report
// of no rows. Throws ReportReadError: with rowsReplaced false and the file's
// error when it cannot be opened or read, or when it is no report at all (a
// zero byte within its first row, or text too short for one row), the rows
// untouched; with rowsReplaced true and the conversion message at a bad
// line, the line of a zero byte further on (which cuts the text), or the
// file's error when a later piece cannot be read (the rows before stay).
void ReadReport(ResultRows& rows, const QString& fileName,
                const std::function<void(int row)>& onOriginRow,
                const std::function<void(int rowsRead, double shareRead)>& progress = {});

// A report read one row at a time into a row the caller keeps, for work on
// reports larger than memory would hold as ResultRows (joining shard reports,
// comparing two scans). The rows are read as ReadReport reads them: a byte
// order mark skipped, the same conversions, a trailing incomplete row dropped.
class ReportReader {
 public:
  // Opens the file; throws ReportReadError (rowsReplaced false) when it
  // cannot be opened or read. With wholeHeaders false every row's header
  // keeps only its status line, which is all that a comparison of status
  // classes needs, and saves copying the rest.
  explicit ReportReader(const QString& fileName, bool wholeHeaders = true);
  ~ReportReader();
  ReportReader(const ReportReader&) = delete;
  ReportReader& operator=(const ReportReader&) = delete;

  // Fills row with the next row; false at the end. Throws ReportReadError
  // (rowsReplaced true) with the conversion message at a bad line, the line
  // of a zero byte, a file with text but no complete row, or the file's
  // error when it cannot be read further.
  bool next(trow& row);
  // Rows read so far, and how far into the file they reach.
  std::int64_t rowsRead() const { return m_rowsRead; }
  size_t position() const;
  // The file's size when it was opened (0 for a pipe).
  size_t expectedSize() const;
  // Once next() has returned false: the page signals after the rows, when
  // the file holds them, as their entries (the tab-separated line the
  // report file writes) with every row number moved by rowOffset; nothing
  // when it holds none.
  std::optional<std::string> pageSignalEntries(std::int64_t rowOffset) const;

 private:
  struct Lines;
  std::unique_ptr<Lines> m_lines;
  bool m_wholeHeaders;
  std::int64_t m_rowsRead = 0;
  size_t m_trailingLines = 0;  // lines after the last row, once at the end
};

// The lines that close a report whose rows have page signals, around their
// entries (ReportReader::pageSignalEntries).
std::string pageSignalsTrailer(std::string_view entries);
