// BodyDrain: reads and drops a small response body so that the connection it
// came on can carry the next request. From a complete response header it
// decides whether the connection may be kept at all: an HTTP/1.1 response
// without "Connection: close" whose body's end the header tells (no body by
// HTTP, a Content-Length, or chunked) and is at most kMaxBytes. Then it takes
// the body's bytes as they arrive and says when the body has ended, or that
// the connection cannot be kept after all (a chunked body over the limit, a
// malformed chunk, bytes beyond the body's end). No socket, no event loop:
// every framing can be tested, and fuzzed, on its own.
// The same framing reads a body that is kept (forCapture): of any length, or
// ending with the connection, its data handed out de-chunked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class ResponseHeaderReader;

class BodyDrain {
 public:
  // The most body bytes read to keep a connection (a chunked body's data; its
  // chunk lines and trailer may take kMaxFramingBytes more).
  static constexpr std::int64_t kMaxBytes = 64 * 1024;
  static constexpr std::int64_t kMaxFramingBytes = 8 * 1024;

  enum class Progress {
    NeedBytes,  // the body goes on
    Done,       // the body ended with the last byte taken: the connection may carry the next request
    Refused,    // the connection cannot be kept: read no further
  };

  // The drain for the response whose header has ended in header, to a HEAD
  // request when head (no body, whatever the header says); nothing when the
  // connection may not be kept after it.
  static std::optional<BodyDrain> forResponse(const ResponseHeaderReader& header, bool head);
  // The reader of any response's body whose data is wanted: no limit on its
  // length (the caller stops when it has enough), a body without a length
  // read until the connection ends. keepable() says whether the connection
  // may carry another request once the body has ended.
  static BodyDrain forCapture(const ResponseHeaderReader& header, bool head);

  // Takes the next bytes received after the header; the body's data among
  // them (chunk framing removed) is appended to data when given.
  Progress take(std::string_view bytes, std::string* data = nullptr);

  // The connection may carry the next request once the body has ended (what
  // forResponse decides, without its limit on the length).
  bool keepable() const { return m_keepable; }
  // The body's end is the connection's: only the close ends it.
  bool endsWithClose() const { return m_part == Part::UntilClose; }
  // The body's end was reached (even if more bytes came after it).
  bool reachedEnd() const { return m_reachedEnd; }

 private:
  enum class Part {
    Length,     // m_left more bytes, then the end (none left: no body)
    SizeLine,   // a chunk's size line
    Data,       // m_left more bytes of a chunk's data
    DataEnd,    // the line end after a chunk's data
    Trailer,    // trailer lines up to an empty one
    Ended,      // the body has ended: any further byte is one too many
    UntilClose, // every byte is the body's, up to the connection's end
    Broken,     // refused: nothing more is read
  };
  BodyDrain(Part part, std::int64_t left) : m_part(part), m_left(left) {}
  // Takes bytes of a line up to its line feed into m_line; false when the
  // line has not ended yet. Counts them against the framing's limit.
  bool takeLine(std::string_view& bytes);
  // Reads the size line in m_line.
  Part sizeLineRead();

  Part m_part;
  std::int64_t m_left;
  std::int64_t m_data = 0;     // chunk data taken so far
  std::int64_t m_framing = 0;  // chunk lines and trailer taken so far
  std::string m_line;          // the line being read, without its line feed
  std::int64_t m_maxData = kMaxBytes;  // the most chunk data a body may have
  bool m_capture = false;      // framing limited per line, not in total
  bool m_keepable = true;
  bool m_reachedEnd = false;
};
