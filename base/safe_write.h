// Writes a whole file so that a failure leaves the old file intact: the bytes
// go to a temporary file in the same folder, which then replaces the target.
// Where the folder allows no new file, the target is written directly. Also
// the reading of whole files.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSaveFile;

// Throws Error naming the file and the system's reason when it cannot write.
void writeFileSafely(const QString& fileName, std::string_view bytes);

// Fills piece (given empty) with the next bytes of a file; returns false
// once that piece is the last one.
using NextPiece = std::function<bool(std::string& piece)>;

// The same for a file made piece by piece, so that a large file needs no
// buffer of its whole size.
void writeFileSafely(const QString& fileName, const NextPiece& nextPiece);

// Several files written as one: each goes to its temporary file as it is
// added, and only commit() puts them all in place, so a failure on the way
// (a file that cannot be written, an error while the next one is made)
// leaves every target as it was. Only a target whose folder allows no new
// file is written in place at once, as writeFileSafely does.
class StagedFiles {
 public:
  StagedFiles();
  ~StagedFiles();  // discards whatever was not committed

  // Throws Error naming the file and the system's reason.
  void add(const QString& fileName, std::string_view bytes);
  void add(const QString& fileName, const NextPiece& nextPiece);
  // Throws Error naming the first file that could not be put in place.
  void commit();

 private:
  std::vector<std::unique_ptr<QSaveFile>> m_files;
};

// The whole content of a file; throws Error naming the file and the reason.
std::string readWholeFile(const QString& fileName);

// A whole file read into memory of its own whose front can be given back
// while the rest is in use: a reader going from front to back then holds
// little more than what it has not reached yet.
class WholeFile {
 public:
  // Throws Error naming the file and the reason, as readWholeFile does.
  explicit WholeFile(const QString& fileName);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  std::string_view bytes() const { return {m_data, m_size}; }
  // Gives back the whole pages before offset; those bytes must not be read again.
  void releaseBefore(size_t offset);

 private:
  char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
  size_t m_released = 0;
};
