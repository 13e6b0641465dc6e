// Line files: a list of 8-bit text lines moved to and from a file. A byte 0
// ends the text; CR, LF and CR LF all end a line; a break at the very end
// makes no empty last line. Writing puts CR LF after every line.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Calls onLine with each line of text by the rules above, in order; the
// views point into text.
void forEachLine(std::string_view text, const std::function<void(std::string_view line)>& onLine);

// The lines of text by the rules above.
std::vector<std::string> splitIntoLines(std::string_view text);

// The lines of a file; throws Error when it cannot be opened or read.
std::vector<std::string> LoadLinesFromFile(const QString& fileName);

// Every line followed by CR LF; an empty list gives an empty file. Throws
// Error when the file cannot be written (the old file is then intact).
void SaveLinesToFile(const std::vector<std::string>& lines, const QString& fileName);

// The bytes SaveLinesToFile writes.
std::string joinLines(const std::vector<std::string>& lines);
