// The CSV exports: the results grid as the user sees it, and every row of the
// redirect chains behind its visible lines. Written over a plain list of grid
// lines, so the window's grids and the headless front end share one writer.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid_line.h"
#include "base/result_rows.h"
#include "base/safe_write.h"

// Which export: the results grid's columns, or the chain pane's.
enum class CsvKind { Results, Redirects };

// A column added after the grid's (trelvo-cli's expected URLs): its caption
// and the text of a row's line.
struct CsvColumn {
  std::string caption;
  std::function<std::string(int row)> cell;
};

// Appends one field: in double quotes, quotes doubled; in a text with a
// comma every CR LF is written as LF. A guarded text that looks like a
// formula gets an apostrophe first, which spreadsheets show as text.
void appendCsvField(std::string& out, std::string_view text, bool guard);

// The visible lines, in order, as CSV text of 13 quoted fields a line under
// the grid's captions, in pieces of about kFilePieceBytes. progress gets
// "Writing rows n" after every line and "Writing to file..." once the last
// line is made. lines and rows must outlive the pieces. A text cell that
// came from a server or a list and begins with "=", "+", "-", "@", a tab or
// a CR gets an apostrophe before it, so that a spreadsheet shows it as text
// instead of running it as a formula; the numbers (response time, status
// code, size, redirects, chain id, days left) are written as they are. Rows
// recorded with their TLS facts get the six TLS columns after the 13 (see
// TlsColumn), rows recorded with page signals the four page columns after
// those (PageColumn); the added columns, if any, follow.
NextPiece gridCsvPieces(const std::vector<GridLine>& lines, const ResultRows& rows, CsvKind kind,
                        const std::function<void(const std::string& caption)>& progress,
                        std::vector<CsvColumn> added = {});

// Writes gridCsvPieces to a file. Throws Error naming the file when it
// cannot be written; the old file is then intact.
void WriteGridCsv(const std::vector<GridLine>& lines, const ResultRows& rows, CsvKind kind,
                  const QString& fileName, const std::function<void(const std::string& caption)>& progress);

// The rows the redirects export writes: for each visible results line whose
// redirect count is above 0, all rows of its chain, origin first; a chain
// that several lines share only once, at the first of them. Throws Error when
// a visible line's redirects text holds no digit.
std::vector<int> redirectChainRows(const std::vector<GridLine>& resultLines, const ResultRows& rows);

// The chains of redirectChainRows as the pieces of a Redirects export; throws
// as redirectChainRows does, before the first piece. rows must outlive the
// pieces.
NextPiece redirectsCsvPieces(const std::vector<GridLine>& resultLines, const ResultRows& rows,
                             const std::function<void(const std::string& caption)>& progress);

// Writes redirectsCsvPieces to a file.
void ExportRedirects(const std::vector<GridLine>& resultLines, const ResultRows& rows, const QString& fileName,
                     const std::function<void(const std::string& caption)>& progress);
