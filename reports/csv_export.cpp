#include "reports/csv_export.h"

#include <memory>
#include <string_view>
#include <unordered_set>

#include "base/cell_text.h"
#include "base/safe_write.h"
#include "reports/report_status.h"

namespace {

// The grid whose captions and cell texts a kind of export uses.
GridKind gridOf(CsvKind kind) { return kind == CsvKind::Results ? GridKind::Results : GridKind::Chain; }

// The column a kind of export leaves empty: the chain id in the results, the
// redirect count in the chains.
int emptyColumn(CsvKind kind) { return kind == CsvKind::Results ? Column::ChainId : Column::Redirects; }

// Columns whose text is a number the program wrote (response time, status
// code, size, redirect count, chain id): a size of -1 stays a number.
bool isNumberColumn(int column) {
  return column == Column::Response || column == Column::StatusCode || column == Column::Size ||
         column == Column::Redirects || column == Column::ChainId || column == TlsColumn::DaysLeft;
}

// Whether a spreadsheet opening the file would take the text for a formula
// (a tab or a CR before one is skipped by some).
bool looksLikeFormula(std::string_view text) {
  if (text.empty()) return false;
  const char c = text.front();
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

void appendCsvField(std::string& out, std::string_view text, bool guard) {
  const bool hasComma = text.find(',') != std::string_view::npos;
  out.push_back('"');
  if (guard && looksLikeFormula(text)) out.push_back('\'');
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      out += "\"\"";
    } else if (hasComma && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

namespace {

// Appends one field (appendCsvField).
void appendField(std::string& out, std::string_view text, bool guard) { appendCsvField(out, text, guard); }

// Appends one CSV line of the grid's fields (13, then the TLS facts' and the
// page signals' columns when the rows have them); cell(k) gives the text of
// column k (a Column, TlsColumn or PageColumn index).
// The texts of data lines come from servers and lists and are guarded;
// the captions are the program's own.
// The added columns follow, their data texts guarded too.
template <typename Cell, typename Added>
void appendCsvLine(std::string& out, CsvKind kind, ExtraColumns extras, bool data, const Cell& cell,
                   const std::vector<CsvColumn>& added, const Added& addedCell) {
  for (int position = 0; position < gridColumnCount(extras); ++position) {
    const int k = columnAtPosition(extras, position);
    if (position > 0) out.push_back(',');
    appendField(out, k == emptyColumn(kind) ? std::string() : cell(k), data && !isNumberColumn(k));
  }
  for (const CsvColumn& column : added) {
    out.push_back(',');
    appendField(out, addedCell(column), data);
  }
  out += "\r\n";
}

// An export made piece by piece: the captions, then the visible lines.
struct CsvPieces {
  std::vector<GridLine> ownLines;  // the redirects export's lines, which no caller holds
  const std::vector<GridLine>* lines = nullptr;
  const ResultRows* rows = nullptr;
  CsvKind kind = CsvKind::Results;
  std::function<void(const std::string& caption)> progress;
  std::vector<CsvColumn> added;
  size_t next = 0;
  int written = 0;
  bool started = false;

  bool operator()(std::string& piece) {
    const GridKind grid = gridOf(kind);
    piece.reserve(kFilePieceBytes + 4096);
    if (!started) {
      appendCsvLine(piece, kind, extraColumnsOf(*rows), false, [&](int k) { return gridCaption(grid, k); }, added,
                    [](const CsvColumn& column) { return column.caption; });
      started = true;
    }
    while (next < lines->size() && piece.size() < kFilePieceBytes) {
      const GridLine& line = (*lines)[next++];
      if (line.visible) {
        ++written;
        const trow& row = (*rows)[line.row];
        appendCsvLine(piece, kind, extraColumnsOf(*rows), true, [&](int k) { return CellText(grid, row, k); }, added,
                      [&](const CsvColumn& column) { return column.cell(line.row); });
      }
      if (progress) progress("Writing rows " + std::to_string(written));
    }
    if (next < lines->size()) return true;
    if (progress) progress("Writing to file...");
    return false;
  }
};

NextPiece piecesOf(std::shared_ptr<CsvPieces> pieces) {
  return [pieces](std::string& piece) { return (*pieces)(piece); };
}

}  // namespace

NextPiece gridCsvPieces(const std::vector<GridLine>& lines, const ResultRows& rows, CsvKind kind,
                        const std::function<void(const std::string& caption)>& progress,
                        std::vector<CsvColumn> added) {
  auto pieces = std::make_shared<CsvPieces>();
  pieces->lines = &lines;
  pieces->rows = &rows;
  pieces->kind = kind;
  pieces->progress = progress;
  pieces->added = std::move(added);
  return piecesOf(pieces);
}

void WriteGridCsv(const std::vector<GridLine>& lines, const ResultRows& rows, CsvKind kind,
                  const QString& fileName, const std::function<void(const std::string& caption)>& progress) {
  writeFileSafely(fileName, gridCsvPieces(lines, rows, kind, progress));
}

std::vector<int> redirectChainRows(const std::vector<GridLine>& resultLines, const ResultRows& rows) {
  std::vector<int> chainRows;
  // A scan gives every chain one origin line, but a report may have many
  // lines share a chain id: each chain is written once, at its first line,
  // or the file would grow with the square of the rows.
  std::unordered_set<int> written;
  for (const GridLine& line : resultLines) {
    if (!line.visible) continue;
    const trow& row = rows[line.row];
    if (redirectDigitsValue(row.redirects) <= 0 || !written.insert(row.chainId).second) continue;
    const std::vector<int>& chain = rows.chainRows(row.chainId);
    chainRows.insert(chainRows.end(), chain.begin(), chain.end());
  }
  return chainRows;
}

NextPiece redirectsCsvPieces(const std::vector<GridLine>& resultLines, const ResultRows& rows,
                             const std::function<void(const std::string& caption)>& progress) {
  auto pieces = std::make_shared<CsvPieces>();
  for (int row : redirectChainRows(resultLines, rows)) pieces->ownLines.push_back({row, true});
  pieces->lines = &pieces->ownLines;
  pieces->rows = &rows;
  pieces->kind = CsvKind::Redirects;
  pieces->progress = progress;
  return piecesOf(pieces);
}

void ExportRedirects(const std::vector<GridLine>& resultLines, const ResultRows& rows, const QString& fileName,
                     const std::function<void(const std::string& caption)>& progress) {
  writeFileSafely(fileName, redirectsCsvPieces(resultLines, rows, progress));
}
