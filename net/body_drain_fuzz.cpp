// Fuzz target: any bytes as a response (header and what follows it) to a
// request whose connection is kept, read by the response-header reader and
// drained by BodyDrain. Input: a byte picking the chunk size the body comes
// in and whether the request was HEAD, then the bytes. However the body is
// split, the drain makes the same of it, and once it has said that the body
// ended or cannot be read, every further byte is refused.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "net/body_drain.h"
#include "net/response_header.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

namespace {

// Drains body in pieces of chunk bytes; the last progress.
BodyDrain::Progress drain(BodyDrain drain, std::string_view body, size_t chunk) {
  BodyDrain::Progress progress = drain.take({});
  for (size_t at = 0; at < body.size(); at += chunk) {
    const BodyDrain::Progress before = progress;
    progress = drain.take(body.substr(at, chunk));
    // The end, or a refusal, is final: more bytes are one too many.
    if (before != BodyDrain::Progress::NeedBytes && progress != BodyDrain::Progress::Refused) std::abort();
  }
  return progress;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + (data[0] & 63);
  const bool head = data[0] & 128;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  ResponseHeaderReader reader;
  reader.feed(bytes);
  for (size_t guard = 0; reader.next() == ResponseHeaderReader::Step::Line; ++guard)
    if (guard > bytes.size()) std::abort();
  if (!reader.ended()) return 0;
  const std::optional<BodyDrain> planned = BodyDrain::forResponse(reader, head);
  if (!planned) return 0;
  // Kept only for an HTTP/1.1 answer that does not ask to close.
  if (reader.lines().front().rfind("HTTP/1.1 ", 0) != 0 || reader.connectionClose()) std::abort();
  const std::string_view body = reader.unread();
  if (drain(*planned, body, chunk) != drain(*planned, body, body.size() + 1)) std::abort();
  return 0;
}
