// The report file: every row of ResultRows, fifteen lines a row, nothing
// before, between or after the rows. The header's CR LF pairs are stored as
// "<headerline>"; any other CR, LF or NUL in a field is written as a blank, so
// a file read back and written again gives the same bytes.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "base/result_rows.h"

// Rows 0 to RowCount()-1 as the bytes of a report file.
std::string ReportText(const ResultRows& rows);

// Writes rows 0 to RowCount()-1 (safe write: a failure leaves the old file).
// Throws Error naming the file and the reason.
void WriteReport(const ResultRows& rows, const QString& fileName);

// Replaces rows with the file's rows. onOriginRow(index) is called for each
// origin row (isRedirect false) once it is complete, in file order: the
// results grid appends a line for it. progress(rowsRead) is called every
// 5000 rows. Throws Error with the conversion message at a bad line; the rows
// before it stay.
void ReadReport(ResultRows& rows, const QString& fileName,
                const std::function<void(int row)>& onOriginRow,
                const std::function<void(int rowsRead)>& progress = {});
