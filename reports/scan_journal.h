// The scan journal: a file that grows while a scan runs, so that a crash, a
// kill or a power cut loses at most the last seconds of a long scan. It opens
// with a start record (the list entries still to check, how the scan was
// run) and then holds one record per finished redirect chain, its rows
// encoded as the report file encodes them (with their TLS facts and page
// signals). A chain still under way is not in
// it: a resumed scan requests such a chain again from its origin.
//
// Each record is framed by its length and a CRC-32 of its bytes, so a record
// torn by a power cut (or a full disk) is found and dropped, never misread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/result_rows.h"

// How a scan began, as the journal keeps it to go on with it.
struct JournalStart {
  // The settings line of the scan (the first line the front ends print).
  std::string settingsSummary;
  bool tlsFacts = false;
  bool pageSignals = false;  // the rows carry page signals and redirect types
  // The front end's own arguments that started the scan, to run it again
  // the same way (trelvo-cli's command line).
  std::vector<std::string> arguments;
  // The folder they were given in (relative file names in them start there).
  std::string workingFolder;
  // The list entries that were still to be checked when the scan started.
  std::vector<std::string> urls;
};

// Appends records to a journal file. Records wait in a buffer and go to the
// file in large writes (flush), and reach the disk when flush is told to
// sync; the front end calls flush about once a second and syncs every few
// seconds and at the end. After a write fails (a full disk) nothing more is
// written and error() tells why; the file then ends with its last whole
// record, or with a torn one that the reader drops.
class ScanJournalWriter {
 public:
  // Buffered bytes that make addChain write them at once.
  static constexpr size_t kWriteBytes = 256 * 1024;

  // Starts a new journal with its start record, replacing any file of that
  // name, and syncs it. Throws Error naming the file and the reason.
  static std::unique_ptr<ScanJournalWriter> create(const std::string& fileName, const JournalStart& start);
  // Goes on with a journal that readJournal read: whatever follows its last
  // whole record (validBytes) is cut off first. Throws Error as create.
  static std::unique_ptr<ScanJournalWriter> resume(const std::string& fileName, std::uint64_t validBytes);
  ~ScanJournalWriter();
  ScanJournalWriter(const ScanJournalWriter&) = delete;
  ScanJournalWriter& operator=(const ScanJournalWriter&) = delete;

  // Adds the rows of a chain that has ended (rows.chainRows(chainId)) as one
  // record; writes the buffer once it holds kWriteBytes.
  void addChain(const ResultRows& rows, int chainId);
  // Writes what the buffer holds, and with sync makes sure it is on the
  // disk. False once a write has failed.
  bool flush(bool sync);
  // Why writing stopped (the file, the system's reason and the free space
  // left), or empty.
  const std::string& error() const { return m_error; }
  const std::string& fileName() const { return m_fileName; }
  // Chains added so far.
  std::int64_t chains() const { return m_chains; }
  // Closes the file and removes it: the scan's outputs are written.
  void remove();

 private:
  ScanJournalWriter(std::string fileName, int fd);
  void addRecord(char type, const std::string& payload);
  void fail(int errorNumber);

  std::string m_fileName;
  int m_fd = -1;
  std::string m_buffer;
  std::string m_payload;  // used again for every chain
  std::string m_error;
  std::int64_t m_chains = 0;
};

// What readJournal found.
struct JournalContents {
  JournalStart start;
  int chains = 0;                 // whole chain records read
  std::uint64_t validBytes = 0;   // the bytes up to the end of the last whole record
  std::uint64_t fileBytes = 0;    // the file's size; more than validBytes after a torn record
};

// Reads a journal: appends the rows of its whole chain records to rows (a
// record torn, cut short or failing its checksum ends the reading there;
// what came before is kept). Throws Error when the file cannot be read or
// holds no whole start record (it is no journal).
JournalContents readJournal(const std::string& fileName, ResultRows& rows);

// "N bytes free" (in the units a person reads) of the file system that
// holds fileName's folder; empty when that cannot be told.
std::string freeSpaceText(const std::string& fileName);
