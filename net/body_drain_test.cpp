// BodyDrain on its own: which responses leave their connection fit for the
// next request, and where each framing says its body ends, whatever the
// pieces the bytes arrive in.
#include "net/body_drain.h"

#include <gtest/gtest.h>

#include <string>

#include "net/response_header.h"

namespace {

// What drain() reports for a whole response: the three values of BodyDrain::Progress, and NotKept
// when there is no drain to ask. NotKept is settled before a body byte is looked at, Refused only
// by the body.
enum class Outcome {
  NotKept,    // the header alone rules the connection out
  Kept,       // the body ended with the last byte
  NeedBytes,  // the body goes on past the bytes given
  Refused,    // the body showed that the connection cannot be kept
};

// Lets GoogleTest print an outcome by name when an expectation fails. The names are picked by the
// enumerator's value, so a new enumerator needs its name at the same position.
std::ostream& operator<<(std::ostream& out, Outcome outcome) {
  const char* const names[] = {"NotKept", "Kept", "NeedBytes", "Refused"};
  return out << names[static_cast<int>(outcome)];
}

// Reads response (header and whatever follows it) as the client does, and
// drains what follows the header: all at once when byByte is false, else one
// byte at a time, in which case the body must not end before its last byte.
Outcome drain(const std::string& response, bool head, bool byByte) {
  ResponseHeaderReader reader;
  reader.feed(response);
  // Reads header lines until the reader has no more to give; only then does unread() hold the
  // bytes after the header. The case with a 100 answer first expects the reader to end up at the
  // final header.
  while (reader.next() == ResponseHeaderReader::Step::Line) {
  }
  // A header that never ended counts as NotKept too, since forResponse has nothing complete to
  // judge.
  if (!reader.ended()) return Outcome::NotKept;
  std::optional<BodyDrain> drain = BodyDrain::forResponse(reader, head);
  if (!drain) return Outcome::NotKept;
  const std::string body(reader.unread());
  if (!byByte) {
    // One call sees the whole body. With an empty body the loop in take does not run, and its
    // closing check still turns a length of 0 into Done.
    switch (drain->take(body)) {
      case BodyDrain::Progress::NeedBytes: return Outcome::NeedBytes;
      case BodyDrain::Progress::Done: return Outcome::Kept;
      case BodyDrain::Progress::Refused: return Outcome::Refused;
    }
  }
  // Taking nothing asks for the state before the first byte. A HEAD answer or a length of 0 is
  // Done here, and if no bytes follow this is the final result.
  BodyDrain::Progress progress = drain->take({});
  for (size_t i = 0; i < body.size(); ++i) {
    // A refusal is final, so the remaining bytes cannot change the outcome.
    if (progress == BodyDrain::Progress::Refused) return Outcome::Refused;
    // Ended early: the byte after the end is one too many.
    progress = drain->take(body.substr(i, 1));
  }
  // Kept means the end fell exactly on the last byte. With a length of 10 and 12 bytes, the tenth
  // gives Done, the eleventh Refused.
  switch (progress) {
    case BodyDrain::Progress::NeedBytes: return Outcome::NeedBytes;
    case BodyDrain::Progress::Done: return Outcome::Kept;
    case BodyDrain::Progress::Refused: return Outcome::Refused;
  }
  return Outcome::Refused;
}

// The chunks are appended as they are, so a case writes its own size lines, line ends and trailer,
// malformed ones included.
std::string chunked(const std::string& chunks) {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

// Each case runs twice, with the body in one piece and byte by byte, and must give the same
// outcome: lines and chunks may be cut anywhere on arrival.
TEST(BodyDrain, KeepsOnlyResponsesWhoseBodyEndsWhereTheHeaderSays) {
  struct Case {
    const char* name;
    std::string response;
    bool head;
    Outcome expected;
  };
  // Exactly 65536 bytes, the largest length still accepted; the case with 65537 is turned down by
  // the header alone.
  const std::string limit(BodyDrain::kMaxBytes, 'x');
  const std::string half(BodyDrain::kMaxBytes / 2, 'x');
  // Hex 8000 is 32768, so two such chunks add up to exactly 65536. In the case over the limit the
  // second size is 8001: 32768 + 32769 = 65537, refused at the size line before any of that
  // chunk's data.
  const std::string halfHex = "8000";  // kMaxBytes / 2
  // Some outcomes come from arithmetic. The endless trailer has 3 bytes of "0\r\n" and 8192 more
  // without a line feed, 8195 in all against a framing limit of 8192. The row of f digits is
  // refused at the fifth, where the size becomes 1048575, long before it could overflow. In
  // "3\r\nabcd" the d lands where the line end after the data belongs, so that line is not empty
  // and the body is refused. The size "B " is 11, as blanks may follow the digits.
  const std::vector<Case> cases = {
      // No body by HTTP, whatever the header announces.
      {"HEAD with a length", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n", true, Outcome::Kept},
      {"HEAD chunked", chunked(""), true, Outcome::Kept},
      {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, Outcome::Kept},
      {"304", "HTTP/1.1 304 Not Modified\r\nETag: \"a\"\r\n\r\n", false, Outcome::Kept},
      {"HEAD answered with bytes after it", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", true,
       Outcome::Refused},
      // Content-Length.
      {"length 0", "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n", false, Outcome::Kept},
      {"length 10", "HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\n0123456789", false, Outcome::Kept},
      {"length at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n" + limit, false, Outcome::Kept},
      {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n" + limit + "x", false,
       Outcome::NotKept},
      {"body still coming", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234", false, Outcome::NeedBytes},
      {"more bytes than the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789AB", false,
       Outcome::Refused},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", false,
       Outcome::NotKept},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\nab", false, Outcome::NotKept},
      {"no length: the body ends with the connection", "HTTP/1.1 200 OK\r\n\r\nabc", false, Outcome::NotKept},
      // Chunked.
      {"chunked", chunked("5\r\nhello\r\n0\r\n\r\n"), false, Outcome::Kept},
      {"chunked: extensions, hex letters, bare line feeds, a trailer",
       chunked("a;name=\"v\"\r\n0123456789\r\nB \n0123456789A\n0\r\nX-Trailer: 1\r\n\r\n"), false, Outcome::Kept},
      {"chunked, two chunks up to the limit",
       chunked(halfHex + "\r\n" + half + "\r\n" + halfHex + "\r\n" + half + "\r\n0\r\n\r\n"), false, Outcome::Kept},
      {"chunked over the limit", chunked(halfHex + "\r\n" + half + "\r\n8001\r\n" + half + "x\r\n0\r\n\r\n"), false,
       Outcome::Refused},
      {"chunk size past any integer", chunked("fffffffffffffffffffffffff\r\n"), false, Outcome::Refused},
      {"chunk size not hex", chunked("x\r\n"), false, Outcome::Refused},
      {"chunk size empty", chunked("\r\nabc"), false, Outcome::Refused},
      {"chunk data longer than its size", chunked("3\r\nabcd\r\n0\r\n\r\n"), false, Outcome::Refused},
      {"chunked, last chunk's trailer unfinished", chunked("3\r\nabc\r\n0\r\nX-T: 1\r\n"), false, Outcome::NeedBytes},
      {"chunked, endless trailer", chunked("0\r\n" + std::string(BodyDrain::kMaxFramingBytes, 't')), false,
       Outcome::Refused},
      {"chunked, then bytes after the body", chunked("0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"), false, Outcome::Refused},
      {"gzip, then chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n0\r\n\r\n", false,
       Outcome::Kept},
      {"chunked, then gzip", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n", false,
       Outcome::NotKept},
      {"chunked twice", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", false,
       Outcome::NotKept},
      {"chunked and a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
       false, Outcome::NotKept},
      // What the connection itself is told.
      {"Connection: close", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false,
       Outcome::NotKept},
      {"close among other options", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nconnection: Upgrade,  CLOSE \r\n\r\n",
       false, Outcome::NotKept},
      {"Connection: keep-alive", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n", false,
       Outcome::Kept},
      {"close on a continuation line", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n close\r\n\r\n",
       false, Outcome::NotKept},
      {"close alone on a continuation line", "HTTP/1.1 200 OK\r\nConnection:\r\n\tclose\r\nContent-Length: 0\r\n\r\n",
       false, Outcome::NotKept},
      {"options folded over two lines, none close",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive,\r\n Upgrade\r\n\r\n", false, Outcome::Kept},
      {"HTTP/1.0, even asking to keep", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n",
       false, Outcome::NotKept},
      {"no HTTP status line", "Hello\r\nContent-Length: 0\r\n\r\n", false, Outcome::NotKept},
      {"101 switches protocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", false, Outcome::NotKept},
      {"an interim answer, then the final one",
       "HTTP/1.1 100 Continue\r\nConnection: close\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
       Outcome::Kept},
  };
  for (const Case& c : cases) {
    // Both runs share one expectation, so the trace carries the case's name into a failure
    // message.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drain(c.response, c.head, false), c.expected);
    // This run makes the drain keep its state between calls: a size line collects in m_line over
    // several takes, and a chunk's data is counted down one byte at a time.
    EXPECT_EQ(drain(c.response, c.head, true), c.expected);
  }
}

}  // namespace
