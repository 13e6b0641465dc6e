#include "reports/csv_export.h"

#include <unordered_set>

#include "base/cell_text.h"
#include "base/safe_write.h"
#include "reports/report_status.h"

namespace {

// The grid whose captions and cell texts a kind of export uses.
GridKind gridOf(CsvKind kind) { return kind == CsvKind::Results ? GridKind::Results : GridKind::Chain; }

// The column a kind of export leaves empty: the chain id in the results, the
// redirect count in the chains.
int emptyColumn(CsvKind kind) { return kind == CsvKind::Results ? 11 : 7; }

// Appends one field: in double quotes, quotes doubled; in a text with a
// comma every CR LF is written as LF.
void appendField(std::string& out, std::string_view text) {
  const bool hasComma = text.find(',') != std::string_view::npos;
  out.push_back('"');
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

// Appends one CSV line of 13 fields; cell(k) gives the text of column k.
template <typename Cell>
void appendCsvLine(std::string& out, CsvKind kind, const Cell& cell) {
  for (int k = 0; k < kColumnCount; ++k) {
    if (k > 0) out.push_back(',');
    appendField(out, k == emptyColumn(kind) ? std::string() : cell(k));
  }
  out += "\r\n";
}

}  // namespace

std::string gridCsvText(const std::vector<GridLine>& lines, const ResultRows& rows, CsvKind kind,
                        const std::function<void(const std::string& caption)>& progress) {
  const GridKind grid = gridOf(kind);
  std::string text;
  appendCsvLine(text, kind, [&](int k) { return columnCaption(grid, k); });
  int written = 0;
  for (const GridLine& line : lines) {
    if (line.visible) {
      ++written;
      const trow& row = rows[line.row];
      appendCsvLine(text, kind, [&](int k) { return CellText(grid, row, k); });
    }
    if (progress) progress("Writing rows " + std::to_string(written));
  }
  if (progress) progress("Writing to file...");
  return text;
}

void WriteGridCsv(const std::vector<GridLine>& lines, const ResultRows& rows, CsvKind kind,
                  const QString& fileName, const std::function<void(const std::string& caption)>& progress) {
  writeFileSafely(fileName, gridCsvText(lines, rows, kind, progress));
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

std::string redirectsCsvText(const std::vector<GridLine>& resultLines, const ResultRows& rows,
                             const std::function<void(const std::string& caption)>& progress) {
  std::vector<GridLine> paneLines;
  for (int row : redirectChainRows(resultLines, rows)) paneLines.push_back({row, true});
  return gridCsvText(paneLines, rows, CsvKind::Redirects, progress);
}

void ExportRedirects(const std::vector<GridLine>& resultLines, const ResultRows& rows, const QString& fileName,
                     const std::function<void(const std::string& caption)>& progress) {
  writeFileSafely(fileName, redirectsCsvText(resultLines, rows, progress));
}
