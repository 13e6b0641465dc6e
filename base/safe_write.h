// Writes whole files so that a failure leaves the old file as it was: the
// bytes go to a temporary file in the same folder, which then replaces the
// target. Where the folder allows no new file but the target may be
// written, the bytes wait in a temporary file elsewhere and are written over
// the target only once they are complete and known to fit. Files are made
// piece by piece, so a large one needs no buffer of its whole size. A target
// that is no regular file (a pipe, a device) is written straight, never
// replaced. Also the reading of whole files.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bulk_memory.h"

class QFile;

// Fills piece (given empty) with the next bytes of a file; returns false
// once that piece is the last one.
using NextPiece = std::function<bool(std::string& piece)>;

// Bytes handed to the file at a time while a large file is made.
constexpr size_t kFilePieceBytes = 1 << 20;

// Throws Error naming the file and the system's reason when it cannot write.
void writeFileSafely(const QString& fileName, std::string_view bytes);
void writeFileSafely(const QString& fileName, const NextPiece& nextPiece);

// All the bytes of nextPiece in one text.
std::string joinPieces(const NextPiece& nextPiece);

// Throws Error naming the file and what stands in the way when no file of
// that name can be written at all: its folder is missing or no folder, the
// name is a folder, an existing file is read-only, or the folder takes no
// new file. For a check before long work whose result goes there; the write
// itself may still fail (a full disk).
void checkWritable(const QString& fileName);

// Several files written as one: each is written to its temporary file and
// checked (flushed and synced) as it is added, and only commit() puts them
// in place, so a failure on the way (a file that cannot be written, an error
// while the next one is made) leaves every target as it was. A pipe or a
// device among them gets its bytes as they are written.
class StagedFiles {
 public:
  StagedFiles();
  ~StagedFiles();  // discards whatever was not committed
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Throws Error naming the file and the system's reason.
  void add(const QString& fileName, std::string_view bytes);
  void add(const QString& fileName, const NextPiece& nextPiece);
  // A file of the set whose bytes come bit by bit while other work goes on
  // (rows as a scan records them): begin() opens its temporary file and
  // gives the handle that write() takes; commit() checks and puts it in
  // place with the others. Both throw Error as add() does.
  int begin(const QString& fileName);
  void write(int file, std::string_view bytes);
  // Throws Error naming the first file that could not be put in place. The
  // files that wait away from their folder are checked to fit over their
  // targets first, so only an error of the disk itself while one is copied
  // over its target, or a failed rename, can leave the set half in place.
  void commit();

 private:
  struct Staged;
  // Flushes and syncs the file's bytes, once.
  static void finish(Staged& staged);
  std::vector<std::unique_ptr<Staged>> m_files;
};

// The whole content of a file; throws Error naming the file and the reason.
std::string readWholeFile(const QString& fileName);

// A file read from front to back through one buffer that is used again and
// again: the reader keeps the bytes it still needs, which move to the front,
// and more of the file is read in behind them. The buffer's memory is thus
// touched once, not once per piece; it grows only when the bytes kept fill
// half of it (a line longer than the buffer).
class ChunkedFile {
 public:
  // The buffer's first size: a huge page.
  static constexpr size_t kBufferBytes = size_t{2} << 20;

  // Opens the file; throws Error naming the file and the reason, as
  // readWholeFile does. Nothing is read yet. bufferBytes: the buffer's
  // first size (tests make it small to put piece boundaries everywhere).
  explicit ChunkedFile(const QString& fileName, size_t bufferBytes = kBufferBytes);
  ~ChunkedFile();
  ChunkedFile(const ChunkedFile&) = delete;
  ChunkedFile& operator=(const ChunkedFile&) = delete;

  // The bytes read and kept.
  std::string_view bytes() const { return {m_buffer.data(), m_size}; }
  // Whether the end of the file has been met: bytes() holds all that is left.
  bool atEnd() const { return m_atEnd; }
  // The file's size when it was opened (0 for a pipe).
  size_t expectedSize() const { return m_expectedSize; }
  // How many bytes of the file came before bytes().
  size_t dropped() const { return m_dropped; }

  // Drops the bytes before keepFrom, moves the rest to the front and reads
  // more behind it: at least one byte, or the end is met. Throws Error
  // naming the file and the reason.
  void readMore(size_t keepFrom);

 private:
  std::unique_ptr<QFile> m_file;
  BulkMemory m_buffer;
  size_t m_size = 0;
  size_t m_dropped = 0;
  size_t m_expectedSize = 0;
  size_t m_firstBufferBytes;
  bool m_atEnd = false;
};
