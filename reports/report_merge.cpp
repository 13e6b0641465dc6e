#include "reports/report_merge.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/errors.h"
#include "reports/report_file.h"

void mergeReports(const std::vector<QString>& inputs, StagedFiles& files, const QString& fileName,
                  MergeCount* count) {
  MergeCount figures;
  std::unordered_map<std::int32_t, std::int32_t> newIds;  // the current input's
  std::unique_ptr<ReportReader> reader;
  size_t next = 0;
  trow row;
  // The inputs' page signals, their rows numbered as in the output: they
  // follow all the rows, so they wait here (a few fields a row that had
  // any).
  std::optional<std::string> pageEntries;
  std::int64_t inputFirstRow = 0;
  files.add(fileName, [&](std::string& piece) {
    piece.reserve(kFilePieceBytes + 4096);
    while (piece.size() < kFilePieceBytes) {
      if (!reader) {
        if (next == inputs.size()) {
          // Rows of an input without them simply have none.
          if (pageEntries && figures.rows > 0) piece += pageSignalsTrailer(*pageEntries);
          pageEntries.reset();
          return false;
        }
        // Each input opened only once the one before is done: a missing
        // file late in the list is found then, and nothing is written.
        reader = std::make_unique<ReportReader>(inputs[next++]);
        newIds.clear();
        inputFirstRow = figures.rows;
      }
      bool more = false;
      try {
        more = reader->next(row);
      } catch (const ReportReadError& error) {
        // The conversion message names no file; which input and row it is
        // tells where to look.
        if (!error.rowsReplaced) throw;
        throw ReportReadError(inputs[next - 1].toLocal8Bit().toStdString() + ", row " +
                                  std::to_string(reader->rowsRead() + 1) + ": " + error.what(),
                              true);
      }
      if (!more) {
        if (std::optional<std::string> entries = reader->pageSignalEntries(inputFirstRow)) {
          if (!pageEntries) pageEntries.emplace();
          if (!pageEntries->empty() && !entries->empty()) *pageEntries += '\t';
          *pageEntries += *entries;
        }
        reader.reset();
        continue;
      }
      const auto [place, added] = newIds.try_emplace(row.chainId, figures.chains + 1);
      if (added) {
        if (figures.chains == std::numeric_limits<std::int32_t>::max())
          throw Error("The reports hold more chains than a report can number");
        ++figures.chains;
      }
      row.chainId = place->second;
      appendReportRow(piece, row);
      ++figures.rows;
      if (!row.isRedirect) ++figures.origins;
    }
    return true;
  });
  if (count) *count = figures;
}
