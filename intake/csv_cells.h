// CSV cells: a CSV file cut into cells the way users' spreadsheet exports are
// read here. The delimiter is guessed from the first two lines; quoted cells
// may hold delimiters and doubled quotes. Only the cell texts matter: the URL
// routes test every cell, so rows and columns are not kept.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/read_progress.h"

// The delimiter guessed from a file's first two lines (an empty second line
// for a one-line file), or 0 when no candidate occurs in either line.
char chooseCsvDelimiter(std::string_view line1, std::string_view line2);

// Receives one cell; the text is valid only during the call.
using CsvCellHandler = std::function<void(const std::string& cell)>;

// Calls onCell with each cell of one line as it is found; with delimiter 0
// the whole line is one cell.
void forEachCsvCell(std::string_view line, char delimiter, const CsvCellHandler& onCell);

// The cells of one line, as forEachCsvCell finds them.
std::vector<std::string> splitCsvLine(std::string_view line, char delimiter);

// Calls onCell for every cell of every line, the first line included, in
// order, as they are found: memory stays at one cell beyond the text. Throws
// Error "File is empty" when text holds no line. onProgress, when set, hears
// after a line's cells how far the lines reach, every readProgressStep or so.
void readCsvCells(std::string_view text, const CsvCellHandler& onCell, const ReadProgress& onProgress = {});
