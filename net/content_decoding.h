// ContentDecoder: unpacks a gzip or deflate body (a Content-Encoding, or a
// .xml.gz file) as its bytes arrive, never making more than a set number of
// bytes of text: a small body that unpacks to gigabytes stops at the limit.
// Used by what reads bodies: page heads and sitemaps.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class ContentDecoder {
 public:
  enum class Format {
    Identity,  // bytes as they came
    Gzip,      // gzip members one after another ("gzip", "x-gzip", .gz files)
    Deflate,   // "deflate": zlib-wrapped as the standard says, or raw as some servers send it
  };
  // The format a Content-Encoding value names (case ignored, spaces
  // trimmed); false for anything else (br, compress, several codings).
  static bool formatOf(std::string_view contentEncoding, Format& format);

  ContentDecoder(Format format, std::size_t maxText);
  ~ContentDecoder();
  ContentDecoder(ContentDecoder&&) noexcept;
  ContentDecoder& operator=(ContentDecoder&&) noexcept;

  // Takes the next body bytes; false once the decoder has failed or the text
  // is full (then further bytes are ignored).
  bool take(std::string_view bytes);

  // The text so far: at most maxText bytes.
  const std::string& text() const { return m_text; }
  // The text reached maxText: what followed was not unpacked.
  bool full() const { return m_full; }
  // The packed data was malformed; error() says how.
  bool failed() const { return !m_error.empty(); }
  const std::string& error() const { return m_error; }
  // A gzip or deflate stream ended at a whole member's end (identity: always).
  bool ended() const { return m_ended; }

 private:
  struct Stream;
  bool startStream(bool rawDeflate);
  Format m_format;
  std::size_t m_maxText;
  std::unique_ptr<Stream> m_stream;
  std::string m_text;
  bool m_full = false;
  bool m_ended = false;
  bool m_triedRaw = false;  // deflate: fell back to raw after a bad zlib header
  std::string m_pending;    // deflate: the bytes taken before any text, kept to retry as raw
  std::string m_error;
};
