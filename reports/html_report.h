// The HTML report: one self-contained page for people without Trelvo, with the
// settings summary and date, the scan summary's charts as inline SVG and a
// table of the visible results lines (sortable, filterable, each chain
// expandable to its hops and raw headers). The rows travel as JSON in the page
// and are drawn a page at a time, so 100,000 of them open quickly. Every text
// from a server or a list is escaped and shown as text, never as markup.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/grid_line.h"
#include "base/result_rows.h"
#include "base/safe_write.h"

// What the page says about the scan besides its rows.
struct HtmlReportInfo {
  // The settings line of the scan whose rows these are, taken when it
  // started (not the settings at save time, which Options may have changed
  // since); openedReportSettings() for rows opened from a report file.
  std::string settingsSummary;
  std::string date;             // when the report was written, as the page shows it
};

// The settings line for rows opened from a report file, which does not
// record the settings of its scan: says so and names the file (its name,
// without the folder).
std::string openedReportSettings(const QString& reportFile);

// The page, piece by piece for the safe writing: the head and charts, the
// rows a block at a time, then the chains and the script. The lines, rows and
// info must outlive the returned function. progress gets "Writing rows n" as
// lines are written.
NextPiece htmlReportPieces(const std::vector<GridLine>& lines, const ResultRows& rows, const HtmlReportInfo& info,
                           const std::function<void(const std::string& caption)>& progress = {});

// The whole page in one string (for small reports and tests).
std::string htmlReportText(const std::vector<GridLine>& lines, const ResultRows& rows, const HtmlReportInfo& info);

// Writes the page to a file. Throws Error naming the file when it cannot be
// written; the old file is then intact.
void WriteHtmlReport(const std::vector<GridLine>& lines, const ResultRows& rows, const HtmlReportInfo& info,
                     const QString& fileName, const std::function<void(const std::string& caption)>& progress);

// Appends text as the body of a JSON string (no quotes) safe inside a
// <script> block: invalid UTF-8 becomes U+FFFD, and <, >, & and the line
// separators are written as \u escapes, so no text can end the block.
void appendJsonText(std::string& out, std::string_view text);
// Appends text escaped for HTML content and attribute values, invalid UTF-8
// and control characters as U+FFFD.
void appendHtmlText(std::string& out, std::string_view text);
