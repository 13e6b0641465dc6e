// Line files: a list of 8-bit text lines moved to and from a file. A byte 0
// ends the text; CR, LF and CR LF all end a line; a break at the very end
// makes no empty last line. Writing puts CR LF after every line.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/safe_write.h"

// text without a leading UTF-8 byte order mark (EF BB BF): many Windows
// editors save one before a list, and it belongs to no line.
std::string_view withoutByteOrderMark(std::string_view text);

// Calls onLine with each line of text by the rules above, in order; the
// views point into text.
void forEachLine(std::string_view text, const std::function<void(std::string_view line)>& onLine);

// The lines of text by the rules above.
std::vector<std::string> splitIntoLines(std::string_view text);

// The lines of a file by the rules above, read piece by piece through one
// buffer (ChunkedFile) instead of whole: a list or report of any size costs
// the buffer and the lines in hand, not a copy of the file.
class FileLines {
 public:
  // Opens the file; throws Error naming the file and the reason. Nothing is
  // read yet. bufferBytes: the buffer's first size (small in tests).
  explicit FileLines(const QString& fileName, size_t bufferBytes = ChunkedFile::kBufferBytes);

  // Skips a UTF-8 byte order mark at the start of the file. Call it before
  // the first next(); it reads the first piece, so it throws Error when the
  // file cannot be read.
  void skipByteOrderMark();
  // Reads the next count lines (or fewer, at the end of the text) into
  // lines and returns how many it read. They stay valid until the next
  // call. Throws Error naming the file when it cannot be read.
  size_t next(std::string_view* lines, size_t count);

  // How far into the file the lines read so far reach, and the file's size
  // when it was opened (0 when unknown): for estimates of what is to come.
  size_t position() const { return m_file.dropped() + m_lineBegin; }
  size_t expectedSize() const { return m_file.expectedSize(); }
  // Where a byte 0 ended the text: its line (from 1) and its place in the
  // file; 0 and 0 while none has (the text ran to the file's end). Readers
  // of files that never hold one (reports) tell the user instead of taking
  // the cut text for the whole.
  size_t zeroByteLine() const { return m_zeroByteLine; }
  size_t zeroBytePosition() const { return m_zeroBytePosition; }

 private:
  ChunkedFile m_file;
  size_t m_lineBegin = 0;   // where the next line begins in the buffer
  size_t m_searchFrom = 0;  // where the search for its end goes on
  bool m_ended = false;     // the text's end (or a byte 0) has been met
  size_t m_linesRead = 0;   // lines handed out by next()
  size_t m_zeroByteLine = 0;
  size_t m_zeroBytePosition = 0;
  std::vector<std::pair<size_t, size_t>> m_spans;  // the lines of a call, by place in the buffer
};

// The lines of a file; throws Error when it cannot be opened or read.
std::vector<std::string> LoadLinesFromFile(const QString& fileName);

// Every line followed by CR LF; an empty list gives an empty file. Throws
// Error when the file cannot be written (the old file is then intact).
void SaveLinesToFile(const std::vector<std::string>& lines, const QString& fileName);

// The bytes SaveLinesToFile writes.
std::string joinLines(const std::vector<std::string>& lines);
