// The report file: every row of ResultRows, fifteen lines a row, nothing
// before, between or after the rows. WriteReport and ReadReport are exact
// inverses for every row the writer accepts.
#pragma once

#include <QString>
#include <functional>

#include "core/result_rows.h"

// Writes rows 0 to RowCount()-1 (safe write: a failure leaves the old file).
// Throws Error naming the file and the reason.
void WriteReport(const ResultRows& rows, const QString& fileName);

// Replaces rows with the file's rows. onOriginRow(index) is called for each
// origin row (isRedirect false) once it is complete, in file order: the
// results grid appends a line for it. progress(rowsRead) is called now and
// then. Throws Error with the conversion message at a bad line; the rows
// before it stay.
void ReadReport(ResultRows& rows, const QString& fileName,
                const std::function<void(int row)>& onOriginRow,
                const std::function<void(int rowsRead)>& progress = {});
