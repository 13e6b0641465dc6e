// The response-header reader on its own: what it hands on, keeps and reads
// from a header however the bytes arrive, where it stops, and its caps.
#include "net/response_header.h"

#include <gtest/gtest.h>

namespace {

// What a reader made of some bytes: the steps it gave ("line ...", "end",
// "stopped"), as the client hands them on, and what it read.
struct Outcome {
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  int status = 0;
  std::string reason;
  std::string type;
  // -1 stands for no usable length, so that it differs from a real "Content-Length: 0".
  std::int64_t length = -1;
  ResponseHeaderReader::Cut cut = ResponseHeaderReader::Cut::None;
  // Being defaulted, the comparison takes in a newly added member by itself, and expectRead's
  // check of the split runs then covers it too.
  bool operator==(const Outcome&) const = default;
};

// Feeds bytes chunk bytes at a time, reading on after each feed as the client
// does, then closes when told to.
Outcome read(std::string_view bytes, size_t chunk, bool close, ResponseHeaderReader reader = ResponseHeaderReader()) {
  // The reader is a parameter by value, so this run uses up its own copy and the caller can pass
  // the same unused reader again for the next chunk size.
  Outcome outcome;
  bool done = false;
  // Drains the reader until it needs bytes or has finished. Going on after a Line matters because
  // one feed can hold several lines; done, shared with the feed loop below, ends both loops at
  // once.
  auto readOn = [&] {
    while (!done) {
      switch (reader.next()) {
        case ResponseHeaderReader::Step::NeedBytes:
          // Leaves done false, which is how the feed loop knows to go on with the next chunk.
          return;
        case ResponseHeaderReader::Step::Line:
          outcome.steps.push_back("line " + reader.line());
          break;
        case ResponseHeaderReader::Step::End:
          outcome.steps.push_back("end");
          done = true;
          break;
        case ResponseHeaderReader::Step::Stopped:
          outcome.steps.push_back("stopped");
          done = true;
          break;
      }
    }
  };
  // substr shortens the last chunk to what is left. How many bytes feed took is not looked at: at
  // the byte cap it takes fewer than offered, and the cases expect a "stopped" that ends this
  // loop. With no bytes the loop does not run, and the first call of next comes after close.
  for (size_t at = 0; at < bytes.size() && !done; at += chunk) {
    reader.feed(bytes.substr(at, chunk));
    readOn();
  }
  if (close && !done) {
    reader.close();
    // Closing can release a line before the stop: a whole "Content-Length: 4" with nothing after
    // it comes out here as a step of its own, followed by "stopped".
    readOn();
  }
  // The results are taken after the last step, since a field's value can still change or be
  // dropped while a continuation line may follow it.
  outcome.lines = reader.lines();
  outcome.status = reader.statusCode();
  outcome.reason = reader.reason();
  outcome.type = reader.contentType();
  outcome.length = reader.contentLength();
  outcome.cut = reader.cut();
  return outcome;
}

using Cut = ResponseHeaderReader::Cut;
using Lines = std::vector<std::string>;

// The cases fill this by position, so the order of the members is part of every table below; a new
// member belongs at the end, with a default.
struct Case {
  const char* name;
  std::string bytes;
  bool close;  // the server closes after the bytes
  Lines steps;
  Lines lines;
  int status;
  std::string reason;
  std::string type = "";
  std::int64_t length = -1;
  Cut cut = Cut::None;
  // The reader's caps.
  std::int64_t maxBytes = ResponseHeaderReader::kMaxBytes;
  // To set this cap a case must also spell out type, length, cut and maxBytes, as the line-cap
  // cases do with "", -1, Cut::Lines, kMaxBytes, 2.
  size_t maxLines = ResponseHeaderReader::kMaxLines;
};

// Checks one case against its expected values with the bytes in one piece, then uses that outcome
// as the measure for the split runs.
void expectRead(const Case& c) {
  SCOPED_TRACE(c.name);
  // This reader is never fed itself. It carries the caps, and each run below starts from a copy of
  // it.
  const ResponseHeaderReader reader(c.maxBytes, c.maxLines);
  // A chunk one larger than the input puts all of it in a single feed.
  const Outcome whole = read(c.bytes, c.bytes.size() + 1, c.close, reader);
  // The members are compared one by one here so that a failure shows which one is wrong; the split
  // runs compare whole outcomes.
  EXPECT_EQ(whole.steps, c.steps);
  EXPECT_EQ(whole.lines, c.lines);
  EXPECT_EQ(whole.status, c.status);
  EXPECT_EQ(whole.reason, c.reason);
  EXPECT_EQ(whole.type, c.type);
  EXPECT_EQ(whole.length, c.length);
  EXPECT_EQ(whole.cut, c.cut);
  // However the bytes are split on the way, the reader makes the same of them.
  for (size_t chunk : {1, 2, 7})
    EXPECT_EQ(read(c.bytes, chunk, c.close, reader), whole) << "in chunks of " << chunk;
}

TEST(ResponseHeaderReader, ReadsTheStatusLineAndTheRecordedFields) {
  // Steps and lines keep the server's spelling, while the type is lower-cased: "Text/HTML" reads
  // as "text/html". 12345678901 does not fit in 32 bits, so the length must be held in 64.
  // 4294967296 is 2^32, one past the largest unsigned 32-bit value, and gives status 0 rather than
  // a wrapped number. A length of "-5" leaves the same -1 as no length line.
  const std::vector<Case> cases = {
      {"ordinary, the body left unread",
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\nContent-Type: Text/HTML\r\nContent-Length: 0\r\n\r\nbody",
       false,
       {"line HTTP/1.1 301 Moved Permanently", "line Location: /x", "line Content-Type: Text/HTML",
        "line Content-Length: 0", "end"},
       {"HTTP/1.1 301 Moved Permanently", "Location: /x", "Content-Type: Text/HTML", "Content-Length: 0"},
       301, "Moved Permanently", "text/html", 0},
      {"bare line feeds; a CR inside a line stays", "HTTP/1.0 200 OK\nX: a\rb\n\n", false,
       {"line HTTP/1.0 200 OK", "line X: a\rb", "end"}, {"HTTP/1.0 200 OK", "X: a\rb"}, 200, "OK"},
      {"the last of two lengths counts; a blank before the colon",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length : 12345678901\r\n\r\n", false,
       {"line HTTP/1.1 200 OK", "line Content-Length: 5", "line content-length : 12345678901", "end"},
       {"HTTP/1.1 200 OK", "Content-Length: 5", "content-length : 12345678901"}, 200, "OK", "", 12345678901},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", false,
       {"line HTTP/1.1 200 OK", "line Content-Length: -5", "end"}, {"HTTP/1.1 200 OK", "Content-Length: -5"},
       200, "OK"},
      {"a status too large for 32 bits, its reason kept", "HTTP/1.1 4294967296 Big\r\n\r\n", false,
       {"line HTTP/1.1 4294967296 Big", "end"}, {"HTTP/1.1 4294967296 Big"}, 0, "Big"},
      {"no HTTP/ in front: no status", "ICY 200 OK\r\n\r\n", false, {"line ICY 200 OK", "end"}, {"ICY 200 OK"}, 0,
       ""},
      {"closed before any byte", "", true, {"stopped"}, {}, 0, ""},
      {"closed after a whole line", "HTTP/1.1 204 No Content\r\n", true,
       {"line HTTP/1.1 204 No Content", "stopped"}, {"HTTP/1.1 204 No Content"}, 204, "No Content"},
  };
  // Chunks of one byte part every CR from its LF, so these cases also cover a line ending that
  // arrives in two feeds.
  for (const Case& c : cases) expectRead(c);
}

// An interim answer leaves no trace: no step, no raw line, no status and no field. Its status line
// must therefore be held back until its code is known.
TEST(ResponseHeaderReader, InterimAnswersAreSkippedAndTheFinalOneRead) {
  // The code's value decides, not its first digit: 103 is skipped but 1030 is read as final. 101
  // is final too, so the 200 that follows it is left unread like a body. When the server closes
  // after a 100, the status is 0 and not 100.
  const std::vector<Case> cases = {
      {"103 with a Location, then 302",
       "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\nLocation: /hint\r\n\r\n"
       "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n",
       false,
       {"line HTTP/1.1 302 Found", "line Location: /b", "line Content-Type: text/html", "line Content-Length: 5",
        "end"},
       {"HTTP/1.1 302 Found", "Location: /b", "Content-Type: text/html", "Content-Length: 5"}, 302, "Found",
       "text/html", 5},
      {"100 and 102, bare line feeds, then 200", "HTTP/1.1 100 Continue\n\nHTTP/1.1 102 Processing\r\n\r\n"
                                                 "HTTP/1.1 200 OK\r\n\r\n",
       false, {"line HTTP/1.1 200 OK", "end"}, {"HTTP/1.1 200 OK"}, 200, "OK"},
      {"an interim answer's fields do not carry over", "HTTP/1.1 103 Hints\r\nContent-Length: 9\r\n\r\n"
                                                       "HTTP/1.0 404 Not Found\r\n\r\n",
       false, {"line HTTP/1.0 404 Not Found", "end"}, {"HTTP/1.0 404 Not Found"}, 404, "Not Found"},
      {"101 is final", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", false,
       {"line HTTP/1.1 101 Switching Protocols", "line Upgrade: x", "end"},
       {"HTTP/1.1 101 Switching Protocols", "Upgrade: x"}, 101, "Switching Protocols"},
      {"a code of four digits from 1 is no interim answer", "HTTP/1.1 1030 Odd\r\n\r\n", false,
       {"line HTTP/1.1 1030 Odd", "end"}, {"HTTP/1.1 1030 Odd"}, 1030, "Odd"},
      {"closed after an interim answer: no final one came", "HTTP/1.1 100 Continue\r\n\r\n", true, {"stopped"}, {},
       0, ""},
      {"closed inside the final one", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Oops\r\n", true,
       {"line HTTP/1.1 500 Oops", "stopped"}, {"HTTP/1.1 500 Oops"}, 500, "Oops"},
  };
  // In the whole run the interim and the final header come in the same feed, so the reader has to
  // go from one to the next without waiting for more bytes.
  for (const Case& c : cases) expectRead(c);
}

// A field cannot be handed on when its line ends, because the next line may begin with a blank or
// a tab and extend it. The steps therefore run one line behind the bytes, and a length hidden in a
// fold must not count.
TEST(ResponseHeaderReader, ContinuationLinesBelongToTheFieldAbove) {
  const std::vector<Case> cases = {
      {"a folded length is no length of its own",
       "HTTP/1.1 200 OK\r\nX-Note: a\r\n Content-Length: 777\r\n\tContent-Type: text/x\r\n\r\n", false,
       {"line HTTP/1.1 200 OK", "line X-Note: a Content-Length: 777 Content-Type: text/x", "end"},
       {"HTTP/1.1 200 OK", "X-Note: a", " Content-Length: 777", "\tContent-Type: text/x"}, 200, "OK"},
      {"each fold joins the value with one blank",
       "HTTP/1.1 301 Moved\r\nLocation:\r\n  http://h/a\r\n \t\r\nContent-Type: Text/Plain;\r\n\tcharset=X\r\n\r\n",
       false,
       {"line HTTP/1.1 301 Moved", "line Location: http://h/a ", "line Content-Type: Text/Plain; charset=X", "end"},
       {"HTTP/1.1 301 Moved", "Location:", "  http://h/a", " \t", "Content-Type: Text/Plain;", "\tcharset=X"}, 301,
       "Moved", "text/plain; charset=x"},
      {"a blank line after the status line carries on no field",
       "HTTP/1.1 200 OK\r\n Content-Length: 3\r\nContent-Length: 4\r\n\r\n", false,
       {"line HTTP/1.1 200 OK", "line Content-Length: 4", "end"},
       {"HTTP/1.1 200 OK", " Content-Length: 3", "Content-Length: 4"}, 200, "OK", "", 4},
      {"closed after a field: it has ended", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", true,
       {"line HTTP/1.1 200 OK", "line Content-Length: 4", "stopped"}, {"HTTP/1.1 200 OK", "Content-Length: 4"}, 200,
       "OK", "", 4},
      {"closed in its continuation: the field did not end", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n 2", true,
       {"line HTTP/1.1 200 OK", "stopped"}, {"HTTP/1.1 200 OK", "Content-Length: 4", " 2"}, 200, "OK"},
      {"the line cap in a continuation", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n 2\r\n\r\n", false,
       {"line HTTP/1.1 200 OK", "stopped"}, {"HTTP/1.1 200 OK", "Content-Length: 4"}, 200, "OK", "", -1, Cut::Lines,
       ResponseHeaderReader::kMaxBytes, 2},
      {"the line cap after a field", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX: 2\r\n\r\n", false,
       {"line HTTP/1.1 200 OK", "line Content-Length: 4", "stopped"}, {"HTTP/1.1 200 OK", "Content-Length: 4"}, 200,
       "OK", "", 4, Cut::Lines, ResponseHeaderReader::kMaxBytes, 2},
      {"an interim answer's folded lines go with it",
       "HTTP/1.1 103 Hints\r\nLink: a\r\n b\r\n\r\nHTTP/1.1 204 Empty\r\n\r\n", false,
       {"line HTTP/1.1 204 Empty", "end"}, {"HTTP/1.1 204 Empty"}, 204, "Empty"},
  };
  for (const Case& c : cases) expectRead(c);
}

// A line without its line feed goes into lines but gives no step and sets no field, since its
// value may be incomplete. The status line differs: its code and reason are read even when it is
// cut.
TEST(ResponseHeaderReader, ALineCutShortIsKeptButNotActedOn) {
  // A CR alone does not end a line: "Content-Length: 12" and a CR is kept without the CR, and the
  // length stays -1. In the byte cap case, 17 bytes of status line and 17 of the length line make
  // 34; acting on the "1" that is left would give a wrong length.
  const std::vector<Case> cases = {
      {"closed in a Location line", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:4", true,
       {"line HTTP/1.1 302 Found", "stopped"}, {"HTTP/1.1 302 Found", "Location: http://127.0.0.1:4"}, 302, "Found"},
      {"closed in the type and the length", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 12",
       true, {"line HTTP/1.1 200 OK", "line Content-Type: text/html", "stopped"},
       {"HTTP/1.1 200 OK", "Content-Type: text/html", "Content-Length: 12"}, 200, "OK", "text/html"},
      {"closed after the CR of a line", "HTTP/1.1 200 OK\r\nContent-Length: 12\r", true,
       {"line HTTP/1.1 200 OK", "stopped"}, {"HTTP/1.1 200 OK", "Content-Length: 12"}, 200, "OK"},
      {"closed after the CR of the blank line: no end, nothing kept", "HTTP/1.1 200 OK\r\n\r", true,
       {"line HTTP/1.1 200 OK", "stopped"}, {"HTTP/1.1 200 OK"}, 200, "OK"},
      {"closed in the status line: its code is all there is", "HTTP/1.1 404 Not Fo", true, {"stopped"},
       {"HTTP/1.1 404 Not Fo"}, 404, "Not Fo"},
      // 34 bytes: the status line and "Content-Length: 1" of "12345".
      {"the byte cap in a length", "HTTP/1.1 200 OK\r\nContent-Length: 12345\r\n\r\n", false,
       {"line HTTP/1.1 200 OK", "stopped"}, {"HTTP/1.1 200 OK", "Content-Length: 1"}, 200, "OK", "", -1, Cut::Bytes,
       34},
  };
  for (const Case& c : cases) expectRead(c);
}

TEST(ResponseHeaderReader, AFieldThatCameWholeCountsWhenTheRequestEndsEarly) {
  // What came after the length line when the request was aborted.
  for (const auto& [after, length] : std::vector<std::pair<std::string, std::int64_t>>{
           {"", 5}, {"X-", 5}, {" 6", -1}, {" 6\r\n", -1}}) {
    // The first character after the length line settles it. "X" starts a new field, so the 5
    // stands although that line is incomplete. A blank starts a continuation, which would make the
    // value "5 6", no number, so the length is -1 whether or not that line ended.
    SCOPED_TRACE(after);
    ResponseHeaderReader reader;
    reader.feed("HTTP/1.1 200 OK\r\nContent-Type: Text/HTML\r\nContent-Length: 5\r\n" + after);
    // No blank line has come, so this loop ends on NeedBytes, not on End, and the reader is still
    // in the middle of the header when it is stopped.
    while (reader.next() == ResponseHeaderReader::Step::Line) {
    }
    reader.stop();
    EXPECT_EQ(reader.contentType(), "text/html");
    EXPECT_EQ(reader.contentLength(), length);
    // Stopping is final: the reader reports Stopped here instead of asking for more bytes.
    EXPECT_EQ(reader.next(), ResponseHeaderReader::Step::Stopped);
  }
}

TEST(ResponseHeaderReader, StopsAtItsCaps) {
  // The bytes are 17 for the status line, 6 for each of the three fields and 2 for the blank line.
  // The blank line is not counted as a line.
  const std::string header = "HTTP/1.1 200 OK\r\na: 1\r\nb: 2\r\nc: 3\r\n\r\n";  // 4 lines, 37 bytes
  const Lines all = {"HTTP/1.1 200 OK", "a: 1", "b: 2", "c: 3"};
  // Both caps are inclusive: 4 lines or 37 bytes read to the end with no cut, and one less line
  // stops the reader. The byte cap of 29 is 17 + 6 + 6, just after "b: 2", so that field came
  // whole and is still handed on before the stop.
  const std::vector<Case> cases = {
      {"line cap", header, false, {"line HTTP/1.1 200 OK", "line a: 1", "line b: 2", "stopped"},
       {"HTTP/1.1 200 OK", "a: 1", "b: 2"}, 200, "OK", "", -1, Cut::Lines, 1000, 3},
      {"as many lines as the cap", header, false,
       {"line HTTP/1.1 200 OK", "line a: 1", "line b: 2", "line c: 3", "end"}, all, 200, "OK", "", -1, Cut::None,
       1000, 4},
      {"byte cap at a line's end", header, false, {"line HTTP/1.1 200 OK", "line a: 1", "line b: 2", "stopped"},
       {"HTTP/1.1 200 OK", "a: 1", "b: 2"}, 200, "OK", "", -1, Cut::Bytes, 29},
      {"as many bytes as the cap", header, false,
       {"line HTTP/1.1 200 OK", "line a: 1", "line b: 2", "line c: 3", "end"}, all, 200, "OK", "", -1, Cut::None,
       37},
  };
  for (const Case& c : cases) expectRead(c);

  // The line the raw header ends with when cut.
  auto note = [&](std::int64_t maxBytes, size_t maxLines) {
    // A fresh reader for each pair of caps, as a cut reader has finished and takes no further
    // part.
    ResponseHeaderReader reader(maxBytes, maxLines);
    reader.feed(header);
    while (reader.next() == ResponseHeaderReader::Step::Line) {
    }
    return reader.cutNote();
  };
  EXPECT_EQ(note(1000, 3), "[header cut here: over 3 lines]");
  EXPECT_EQ(note(29, 100), "[header cut here: over 29 bytes]");
  // A header that just meets both caps has no note, so an empty string tells an uncut header from
  // a cut one.
  EXPECT_EQ(note(37, 4), "");

  ResponseHeaderReader reader(20, 100);
  // feed returns how many bytes it took: 20 of the 37 offered. The room falls at once, before next
  // is called, and a full reader refuses more by returning 0.
  EXPECT_EQ(reader.feed(header), 20u);
  EXPECT_EQ(reader.room(), 0);
  EXPECT_EQ(reader.feed("more"), 0u);
}

TEST(ResponseHeaderReader, FieldsTheScanActsOnAreTheFinalResponsesFolded) {
  ResponseHeaderReader reader;
  // The input mixes the spellings of the names, repeats Location and Set-Cookie, and adds a
  // Content-Location, which must not pass for a Location. The 103 in front has a Location and a
  // cookie of its own that must not show up in the result.
  reader.feed(
      "HTTP/1.1 103 Hints\r\nLocation: /hint\r\nSet-Cookie: early=1\r\n\r\n"
      "HTTP/1.1 302 Found\r\nLocation: /first\r\nset-cookie: a=1; Path=/\r\nLOCATION: /sec\r\n ond\r\n"
      "Retry-After: 5\r\nSet-Cookie: b=2\r\nContent-Location: /not\r\n\r\n");
  while (reader.next() == ResponseHeaderReader::Step::Line) {
  }
  // An assertion that ends the test, because the values below mean something only once the header
  // was read to its end.
  ASSERT_TRUE(reader.ended());
  const ResponseFields& fields = reader.fields();
  EXPECT_EQ(fields.location, std::optional<std::string>("/sec ond"));  // the last one, its lines joined
  EXPECT_EQ(fields.retryAfter, std::optional<std::string>("5"));
  // Cookies add up in the order they came, unlike Location, where a later line replaces the
  // earlier one.
  EXPECT_EQ(fields.setCookies, (std::vector<std::string>{"a=1; Path=/", "b=2"}));
  // Resetting has to clear the fields as well, or a reader used again would report the previous
  // response's redirect and cookies.
  reader.reset();
  EXPECT_FALSE(reader.fields().location);
  EXPECT_TRUE(reader.fields().setCookies.empty());
}

TEST(LocationValue, TakesOnlyLocationLinesTrimmed) {
  EXPECT_EQ(locationValue("Location: /next"), "/next");
  EXPECT_EQ(locationValue("LOCATION:/next"), "/next");
  // Blanks, tabs and a trailing CR go from both ends of the value. The name ends at the first
  // colon, so the later ones in "http:" and "b:c" stay.
  EXPECT_EQ(locationValue("location: \t http://x/y?a=b:c \r"), "http://x/y?a=b:c");
  // A Location with nothing after the colon is an empty value, which is not the same as no value,
  // the result for a line that is no Location.
  EXPECT_EQ(locationValue("Location:"), "");
  EXPECT_FALSE(locationValue("Content-Location: /other"));
  EXPECT_FALSE(locationValue("X-Location: /other"));
  // Without a colon the line is no field, even though it starts with the right name.
  EXPECT_FALSE(locationValue("Location /next"));
  EXPECT_FALSE(locationValue("HTTP/1.1 301 Moved"));
}

TEST(RetryAfterValue, TakesOnlyRetryAfterLines) {
  // The value is handed on as text, whether seconds or a date. The name must match in full:
  // neither a prefix ("X-") nor a suffix ("-Ms") is accepted.
  const struct {
    const char* line;
    std::optional<std::string> value;
  } cases[] = {
      {"Retry-After: 120", "120"},
      {"retry-after:\t Sun, 06 Nov 1994 08:49:37 GMT ", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"RETRY-AFTER:", ""},
      {"X-Retry-After: 5", std::nullopt},
      {"Retry-After 5", std::nullopt},
      {"Retry-After-Ms: 5", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = retryAfterValue(c.line);
    // The result is rebuilt as an optional std::string so that both sides have the same type, and
    // an absent value stays distinct from the empty one of "RETRY-AFTER:".
    EXPECT_EQ(value ? std::optional<std::string>(*value) : std::nullopt, c.value) << c.line;
  }
}


}  // namespace
