// Fuzz target: any bytes as a response header, read by the response-header
// reader with small caps. Input: a byte picking the chunk size the bytes come
// in and whether the server closes after them (or the request is aborted),
// then the bytes. However they
// are split, the reader makes the same of them, keeps within its caps, and
// every step is one a client can act on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/response_header.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

namespace {

constexpr std::int64_t kMaxBytes = 4096;
constexpr size_t kMaxLines = 64;

struct Outcome {
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  int status = 0;
  std::string reason;
  std::string type;
  std::int64_t length = -1;
  ResponseHeaderReader::Cut cut = ResponseHeaderReader::Cut::None;
  bool ended = false;
  bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view bytes, size_t chunk, bool close) {
  ResponseHeaderReader reader(kMaxBytes, kMaxLines);
  Outcome outcome;
  bool done = false;
  std::int64_t taken = 0;
  auto readOn = [&] {
    // Each step reads a line or ends: a bound no reader may pass.
    for (size_t guard = 0; !done; ++guard) {
      if (guard > bytes.size() + 2) std::abort();
      switch (reader.next()) {
        case ResponseHeaderReader::Step::NeedBytes:
          return;
        case ResponseHeaderReader::Step::Line:
          if (reader.line().empty() || reader.line().find('\n') != std::string::npos) std::abort();
          outcome.steps.push_back(reader.line());
          break;
        case ResponseHeaderReader::Step::End:
          if (!reader.ended() || reader.cut() != ResponseHeaderReader::Cut::None) std::abort();
          outcome.steps.push_back("<end>");
          done = true;
          break;
        case ResponseHeaderReader::Step::Stopped:
          outcome.steps.push_back("<stopped>");
          done = true;
          break;
      }
    }
  };
  for (size_t at = 0; at < bytes.size() && !done; at += chunk) {
    taken += static_cast<std::int64_t>(reader.feed(bytes.substr(at, chunk)));
    if (taken > kMaxBytes || reader.room() != kMaxBytes - taken) std::abort();
    readOn();
  }
  if (close && !done) {
    reader.close();
    readOn();
    if (!done) std::abort();  // a closed connection always ends the header
  } else if (!done) {
    // The request is aborted while the header is still coming.
    reader.stop();
    if (reader.next() != ResponseHeaderReader::Step::Stopped) std::abort();
  }
  outcome.lines = reader.lines();
  outcome.status = reader.statusCode();
  outcome.reason = reader.reason();
  outcome.type = reader.contentType();
  outcome.length = reader.contentLength();
  outcome.cut = reader.cut();
  outcome.ended = reader.ended();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + (data[0] & 31);
  const bool close = data[0] & 128;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const Outcome split = read(bytes, chunk, close);
  if (!(split == read(bytes, bytes.size() + 1, close))) std::abort();

  size_t kept = 0;
  for (const std::string& line : split.lines) {
    if (line.find('\n') != std::string::npos) std::abort();
    kept += line.size();
  }
  if (split.lines.size() > kMaxLines || kept > static_cast<size_t>(kMaxBytes)) std::abort();
  if (split.status < 0 || split.length < -1 || split.reason.find('\n') != std::string::npos) std::abort();
  if (split.ended && split.cut != ResponseHeaderReader::Cut::None) std::abort();
  return 0;
}
