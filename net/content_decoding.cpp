/*
 * Unpacks a body piece by piece through zlib's inflate, adding to m_text until it holds m_maxText
 * bytes. take() drives it: it copies identity bytes straight through, feeds others to the current
 * Stream, starts a new Stream for a further gzip member, and starts a "deflate" body over as raw
 * if it fails before making text. After a failure or a full text it refuses further bytes.
 */
#include "net/content_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <utility>

// Held by pointer so that z keeps its address when a decoder is moved: zlib's state points back to
// its z_stream. open is set only after inflateInit2 succeeds, so the destructor never ends a
// stream that did not start.
struct ContentDecoder::Stream {
  z_stream z{};
  bool open = false;
  ~Stream() {
    if (open) inflateEnd(&z);
  }
};

namespace {

std::string lowerTrimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

}  // namespace

// format is written only when the result is true. The whole value is compared, so a list such as
// "gzip, br" matches nothing.
bool ContentDecoder::formatOf(std::string_view contentEncoding, Format& format) {
  const std::string value = lowerTrimmed(contentEncoding);
  if (value.empty() || value == "identity") {
    format = Format::Identity;
  } else if (value == "gzip" || value == "x-gzip") {
    format = Format::Gzip;
  } else if (value == "deflate") {
    format = Format::Deflate;
  } else {
    return false;
  }
  return true;
}

ContentDecoder::ContentDecoder(Format format, std::size_t maxText) : m_format(format), m_maxText(maxText) {
  if (format == Format::Identity) {
    m_ended = true;
  } else {
    startStream(false);
  }
}

ContentDecoder::~ContentDecoder() = default;
ContentDecoder::ContentDecoder(ContentDecoder&&) noexcept = default;
ContentDecoder& ContentDecoder::operator=(ContentDecoder&&) noexcept = default;

bool ContentDecoder::startStream(bool rawDeflate) {
  m_stream = std::make_unique<Stream>();
  // 15 + 16: gzip only; 15: zlib-wrapped; -15: raw deflate.
  const int windowBits = m_format == Format::Gzip ? 15 + 16 : rawDeflate ? -15 : 15;
  if (inflateInit2(&m_stream->z, windowBits) != Z_OK) {
    m_error = "cannot start unpacking";
    return false;
  }
  m_stream->open = true;
  return true;
}

bool ContentDecoder::take(std::string_view bytes) {
  if (failed() || m_full) return false;
  if (m_format == Format::Identity) {
    const std::size_t room = m_maxText - m_text.size();
    m_text.append(bytes.substr(0, room));
    // Exactly m_maxText bytes also count as full, though nothing was cut off.
    m_full = m_text.size() == m_maxText;
    return !m_full;
  }
  // Until a zlib-wrapped "deflate" has made some text, keep what came so it
  // can be read again as raw deflate (its header fails within two bytes).
  const bool keepForRaw = m_format == Format::Deflate && !m_triedRaw && m_text.empty();
  if (keepForRaw) m_pending.append(bytes);
  char out[16384];
  while (!bytes.empty()) {
    if (m_ended) {
      // Gzip members may follow one another; anything after a deflate
      // stream's end is not part of it.
      if (m_format != Format::Gzip) {
        m_error = "bytes after the end of the packed data";
        return false;
      }
      if (!startStream(false)) return false;
      m_ended = false;
    }
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const std::size_t given = z.avail_in;
    int result = Z_OK;
    // Goes round again while the output was filled, since inflate may hold more text after using
    // up its input.
    while (result == Z_OK && (z.avail_in > 0 || z.avail_out == 0)) {
      // With a limit of 65536, four full rounds of 16384 fill the text, and the next finds no room
      // and stops.
      const std::size_t room = std::min(sizeof out, m_maxText - m_text.size());
      if (room == 0) {
        m_full = true;
        return false;
      }
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = static_cast<uInt>(room);
      result = inflate(&z, Z_NO_FLUSH);
      m_text.append(out, room - z.avail_out);
      // Here Z_BUF_ERROR only means that inflate needs more input, not that the data is bad.
      if (result == Z_BUF_ERROR && z.avail_in == 0) result = Z_OK;
      if (result == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
    }
    if (result == Z_DATA_ERROR && keepForRaw && m_text.empty()) {
      // Some servers send "deflate" without the zlib wrapper: start again as raw.
      m_triedRaw = true;
      const std::string again = std::move(m_pending);
      if (!startStream(true)) return false;
      // m_pending held this call's bytes as well as the earlier ones, so the replay loses none. It
      // happens once: m_triedRaw keeps keepForRaw false in the inner call.
      return take(again);
    }
    if (result != Z_OK && result != Z_STREAM_END) {
      m_error = z.msg ? std::string("malformed packed data: ") + z.msg : std::string("malformed packed data");
      return false;
    }
    // What inflate left unread, such as the start of a second gzip member, goes through the outer
    // loop again.
    bytes.remove_prefix(given - z.avail_in);
    if (result == Z_STREAM_END) m_ended = true;
  }
  if (!m_text.empty() || m_triedRaw) m_pending.clear();
  if (m_text.size() >= m_maxText) m_full = true;
  return !m_full;
}
