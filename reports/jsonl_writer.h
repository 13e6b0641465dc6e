// JSON Lines: one JSON object a row, origin rows and hops alike, for scripts
// that read trelvo-cli's results as they come (`--jsonl`). Fed with the
// ResultRows and a row's index, as a scan records rows or from a report's
// rows. The fields are version kJsonlVersion of the list in the guide; texts
// are written as valid JSON whatever bytes a server sent.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/result_rows.h"
#include "base/safe_write.h"

class ExpectedUrls;

// The "v" of every object; raised when a field changes its meaning or goes.
constexpr int kJsonlVersion = 1;

// Appends text as a JSON string. Valid UTF-8 is kept as it is; quote,
// backslash and control codes are escaped; every byte that is not part of
// a valid UTF-8 sequence (a stray continuation byte, a cut or overlong
// sequence, a surrogate, a code above U+10FFFF) becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view text);
// Appends a number in its shortest form that reads back the same; null for
// a value that is no finite number.
void appendJsonNumber(std::string& out, double value);

class JsonlWriter {
 public:
  // rows (and expected, when given) must outlive the writer. followLimit:
  // while a scan is recording the rows, the redirects it follows a chain
  // for, which tells when a row ends its chain; nothing for the rows of a
  // report, whose chains are complete. With expected, the rows that end a
  // chain say whether it reached its origin's expected final URL.
  JsonlWriter(const ResultRows& rows, std::optional<int> followLimit, const ExpectedUrls* expected = nullptr);

  // Appends the object of row and a line feed. Rows handed in ascending
  // order (as they are recorded or written) cost the same whatever their
  // chains' lengths; an earlier row walks its chain again.
  void appendRow(std::string& out, int row) const;

 private:
  // A row's place in its chain: its hop number (0 for the origin) and
  // whether the chain had visited a URL twice by then.
  struct ChainPlace {
    int hop;
    bool loop;
  };
  // How far the rows of one chain have been walked: the last row reached,
  // its hop number, the loop mark by then and the URLs seen (case folded).
  struct ChainWalk {
    int row = -1;
    int hop = -1;
    bool loop = false;
    std::unordered_set<std::string> seen;
  };
  ChainPlace placeOf(int row) const;

  const ResultRows& m_rows;
  std::optional<int> m_followLimit;
  const ExpectedUrls* m_expected;
  // The chains begun and not yet ended, so that each row is walked once.
  mutable std::unordered_map<int, ChainWalk> m_walks;
};

// Every row of the report, 0 to RowCount()-1, as JSON Lines in pieces of
// about kFilePieceBytes; writer must outlive the pieces.
NextPiece jsonlPieces(const JsonlWriter& writer, int rowCount);

// Rows handed on as JSON Lines while a scan records them, gathered into
// blocks for the sink: standard output, or a staged file (StagedFiles::write)
// that is put in place with the other outputs at the end. The rows arrive
// inside the scan's client events, where nothing may throw: a sink that
// fails (a full disk, a reader gone) is noted, and no row is handed on
// after it.
class JsonlStream {
 public:
  // Takes the next bytes; throws Error when they cannot be written.
  using Sink = std::function<void(std::string_view bytes)>;
  // The bytes gathered before they are handed on.
  static constexpr size_t kBlockBytes = 64 * 1024;

  // writer must outlive the stream.
  JsonlStream(const JsonlWriter& writer, Sink sink);
  // Adds the object of row; hands the block on once it is full.
  void add(int row) noexcept;
  // Hands on what was gathered (a timer calls it, so a slow scan's rows
  // still come out as they are recorded, and the end of the scan).
  void flush() noexcept;
  // Why the sink failed; empty while it has not.
  const std::string& error() const { return m_error; }

 private:
  const JsonlWriter& m_writer;
  Sink m_sink;
  std::string m_block;
  std::string m_error;
};
