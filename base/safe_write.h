// Writes a whole file so that a failure leaves the old file intact: the bytes
// go to a temporary file in the same folder, which then replaces the target.
// Where the folder allows no new file, the target is written directly.
#pragma once

#include <QString>
#include <memory>
#include <string_view>
#include <vector>

class QSaveFile;

// Throws Error naming the file and the system's reason when it cannot write.
void writeFileSafely(const QString& fileName, std::string_view bytes);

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
  // Throws Error naming the first file that could not be put in place.
  void commit();

 private:
  std::vector<std::unique_ptr<QSaveFile>> m_files;
};

// The whole content of a file; throws Error naming the file and the reason.
std::string readWholeFile(const QString& fileName);
