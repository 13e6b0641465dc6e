// ResponseHeaderReader: reads a response header from the bytes a server sent,
// with no socket and no event loop, so every odd header can be tested case by
// case and fuzzed. It keeps the lines as received (the raw header), reads the
// status line and the fields the program records, and says where the header
// ended or why it stopped. Interim answers (1xx but 101) are skipped whole:
// what it gives and keeps is the final response's. The HTTP client feeds it
// and hands on what next() gives, one step at a time, since a handler may end
// the request between two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fields of a final response that the scan acts on, read once as the
// header comes in (a folded field's lines joined), so the scan takes them
// from the response when its request ends.
struct ResponseFields {
  std::optional<std::string> location;    // the last Location line's value
  std::optional<std::string> retryAfter;  // the last Retry-After line's value
  std::vector<std::string> setCookies;    // every Set-Cookie value, in order
};

// The value of a "Location:" line (name matched ignoring case), trimmed of
// blanks and control characters; nothing for any other line,
// "Content-Location" included.
std::optional<std::string> locationValue(std::string_view line);
// The value of a "Retry-After:" line (name matched ignoring case), without
// the blanks around it; nothing for any other line.
std::optional<std::string_view> retryAfterValue(std::string_view line);
// The value of a "Set-Cookie:" line (name matched ignoring case), trimmed of
// blanks and control characters; nothing for any other line.
std::optional<std::string> setCookieValue(std::string_view line);

class ResponseHeaderReader {
 public:
  // The most header bytes and lines a response may send: a longer header is
  // cut there, so a server can make us keep no more.
  static constexpr std::int64_t kMaxBytes = 1024 * 1024;
  static constexpr size_t kMaxLines = 16384;

  // What next() found.
  enum class Step {
    NeedBytes,  // nothing more until more bytes come or the connection closes
    Line,       // line() is the status line, or a field with its continuation lines joined
    End,        // the blank line ending the header: the header is complete
    Stopped,    // nothing more will come: closed, or cut at a cap
  };
  // Why the header stopped short of its blank line at a cap.
  enum class Cut { None, Bytes, Lines };

  explicit ResponseHeaderReader(std::int64_t maxBytes = kMaxBytes, size_t maxLines = kMaxLines);

  // Forgets everything, for the next response.
  void reset();
  // Takes received bytes, as many as the byte cap still leaves room for (the
  // rest are dropped as if never read), and gives that count.
  size_t feed(std::string_view bytes);
  // The connection has closed: the bytes after the last line feed are the
  // last line, unfinished.
  void close();
  // Reads on to the next step; call again until NeedBytes, End or Stopped.
  Step next();
  // The request ended before the header did (aborted, failed): a field whose
  // line has ended is read too, as at a close, though no step hands it on.
  void stop();
  // After Step::Line: the status line or the field, valid until the next call.
  const std::string& line() const { return *m_line; }

  // How many more bytes the cap allows.
  std::int64_t room() const { return m_maxBytes - m_taken; }
  // The lines as received, line ends removed; the status line first.
  const std::vector<std::string>& lines() const { return m_lines; }
  // The code of an "HTTP/" status line; 0 when none was read or it is no number.
  int statusCode() const { return m_statusCode; }
  // The status line after its second blank; empty when none.
  const std::string& reason() const { return m_reason; }
  // The Content-Type value in lower case; empty when none.
  const std::string& contentType() const { return m_contentType; }
  // The Content-Length value; -1 when none or not a number.
  std::int64_t contentLength() const { return m_contentLength; }

  // What the header says of its connection and its body's end, which tells
  // whether the connection can carry another request after it.
  // How the body's transfer codings end (Transfer-Encoding fields).
  enum class Coding {
    None,     // no Transfer-Encoding field
    Chunked,  // the last coding is chunked, named once
    Other,    // any other list: the body ends where the connection does
  };
  Coding transferCoding() const;
  // Location, Retry-After and Set-Cookie, as the final response gave them.
  const ResponseFields& fields() const { return m_fields; }
  // A Connection field names "close".
  bool connectionClose() const { return m_connectionClose; }
  // How many Content-Length fields came (contentLength() reads the last).
  int lengthFields() const { return m_lengthFields; }
  // After Step::End: the bytes received after the header's blank line (the
  // start of a body), valid until the next feed() or reset().
  std::string_view unread() const { return std::string_view(m_buffer).substr(m_lineStart); }
  // The blank line ending the header has been read.
  bool ended() const { return m_ended; }
  Cut cut() const { return m_cut; }
  // A line saying where and why the header was cut, for the end of the raw
  // header ("[header cut here: over 1 MiB]"); empty when it was not.
  std::string cutNote() const;

 private:
  // Reads one line (without its line feed), whole or cut short by the close
  // or the cap; gives the step it makes, NeedBytes when there is none.
  Step take(std::string line, bool whole = true);
  // Reads the field whose lines have all come and gives Step::Line for it,
  // after for the call after; gives after itself when no field waits.
  Step releaseField(Step after);
  void readStatusLine(const std::string& line);
  // Forgets the response read so far, for the one that follows it.
  void startResponse();
  void readField(const std::string& line);

  std::int64_t m_maxBytes;
  size_t m_maxLines;

  static constexpr size_t kKeptBufferBytes = 64 * 1024;
  std::string m_buffer;       // received bytes from the first unread line on
  size_t m_lineStart = 0;     // where in m_buffer the next line starts
  size_t m_scanned = 0;       // m_buffer up to here holds no unread line feed
  std::int64_t m_taken = 0;   // bytes taken in all
  bool m_closed = false;
  bool m_stopped = false;     // Stopped is all next() gives from here on
  bool m_ended = false;
  Cut m_cut = Cut::None;
  Step m_after = Step::NeedBytes;  // End or Stopped, due after the field handed on
  const std::string* m_line = nullptr;

  // The field line whose continuation lines may still come, and the field
  // with them joined once one came.
  static constexpr size_t kNoField = static_cast<size_t>(-1);
  size_t m_fieldLine = kNoField;
  bool m_folded = false;
  std::string m_field;

  // The response being read: an interim answer's until its blank line, then
  // the final one's.
  bool m_interim = false;  // a 1xx status line other than 101: skipped whole
  std::vector<std::string> m_lines;
  int m_statusCode = 0;
  std::string m_reason;
  std::string m_contentType;
  std::int64_t m_contentLength = -1;
  int m_lengthFields = 0;
  bool m_connectionClose = false;
  bool m_codings = false;         // a Transfer-Encoding field came
  int m_chunkedCodings = 0;       // codings named chunked
  bool m_lastCodingChunked = false;
  ResponseFields m_fields;
};
