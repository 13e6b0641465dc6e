/*
 * Packs known text with zlib and checks what ContentDecoder makes of it: whole however the bytes
 * are cut, stopped at the limit, failed when malformed, and not ended when cut short. packed()
 * makes the input, and decodedInPieces() feeds it in slices and can hand the decoder back so that
 * its flags are checked too. The last test covers encoding names alone.
 */
#include "net/content_decoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Packs text with zlib: windowBits 15+16 gzip, 15 zlib-wrapped, -15 raw.
std::string packed(const std::string& text, int windowBits) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so one deflate call with Z_FINISH can finish.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// With keep given, the decoder is moved into it, so the text must be read from there and not from
// the moved-from local.
std::string decodedInPieces(ContentDecoder::Format format, const std::string& bytes, std::size_t piece,
                            std::size_t maxText, ContentDecoder* keep = nullptr) {
  ContentDecoder decoder(format, maxText);
  for (std::size_t at = 0; at < bytes.size(); at += piece) decoder.take(std::string_view(bytes).substr(at, piece));
  if (keep) *keep = std::move(decoder);
  return keep ? keep->text() : decoder.text();
}

TEST(ContentDecoder, EachFormatUnpacksWholeInAnyPieces) {
  // The 100000 letters overflow the decoder's 16384-byte buffer several times, so its inner loop
  // must go round more than once.
  const std::string text = std::string("<html><head><title>x</title>") + std::string(100000, 'a') + "</head>";
  struct Case {
    ContentDecoder::Format format;
    std::string bytes;
  } cases[] = {
      {ContentDecoder::Format::Gzip, packed(text, 15 + 16)},
      {ContentDecoder::Format::Deflate, packed(text, 15)},
      {ContentDecoder::Format::Deflate, packed(text, -15)},  // raw, as some servers send it
      {ContentDecoder::Format::Gzip, packed(text.substr(0, 50), 31) + packed(text.substr(50), 31)},  // two members
      {ContentDecoder::Format::Identity, text},
  };
  for (const auto& c : cases) {
    // One-byte pieces split the headers, so the raw case must replay its first byte; the last size
    // gives the whole body at once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100000000}}) {
      // Only a place to move into: its limit of 1 is replaced by 1 << 20 in the move.
      ContentDecoder decoder(c.format, 1);
      EXPECT_EQ(decodedInPieces(c.format, c.bytes, piece, 1 << 20, &decoder), text) << int(c.format) << " " << piece;
      EXPECT_TRUE(decoder.ended());
      EXPECT_FALSE(decoder.failed());
      EXPECT_FALSE(decoder.full());
    }
  }
}

TEST(ContentDecoder, ABombStopsAtTheLimitAndBadDataFails) {
  // 8 MB of zeros packs to about 8 KB; the decoder stops at 64 KiB of text.
  const std::string bomb = packed(std::string(8 << 20, '\0'), 31);
  ContentDecoder decoder(ContentDecoder::Format::Gzip, 65536);
  EXPECT_FALSE(decoder.take(bomb));
  EXPECT_TRUE(decoder.full());
  EXPECT_EQ(decoder.text().size(), 65536u);

  ContentDecoder identity(ContentDecoder::Format::Identity, 4);
  EXPECT_FALSE(identity.take("abcdef"));
  EXPECT_EQ(identity.text(), "abcd");

  for (const auto format : {ContentDecoder::Format::Gzip, ContentDecoder::Format::Deflate}) {
    ContentDecoder bad(format, 65536);
    // For Deflate this must fail twice, as zlib-wrapped and then as raw.
    EXPECT_FALSE(bad.take("this is not packed at all, not even raw deflate \xff\xff\xff"));
    EXPECT_TRUE(bad.failed());
    EXPECT_FALSE(bad.error().empty());
  }
  ContentDecoder cut(ContentDecoder::Format::Gzip, 65536);
  const std::string whole = packed("hello", 31);
  // The gzip trailer is 8 bytes, a checksum and a length; without the last 4 the text is all there
  // but the member has not ended.
  cut.take(std::string_view(whole).substr(0, whole.size() - 4));
  EXPECT_FALSE(cut.ended());  // a body cut short is not taken for a whole one
}

TEST(ContentDecoder, FormatOfReadsTheEncodingsItKnows) {
  ContentDecoder::Format format{};
  EXPECT_TRUE(ContentDecoder::formatOf(" GZip ", format));
  EXPECT_EQ(format, ContentDecoder::Format::Gzip);
  EXPECT_TRUE(ContentDecoder::formatOf("x-gzip", format));
  EXPECT_TRUE(ContentDecoder::formatOf("deflate", format));
  EXPECT_EQ(format, ContentDecoder::Format::Deflate);
  // format still holds Deflate here, so Identity must come from this call.
  EXPECT_TRUE(ContentDecoder::formatOf("", format));
  EXPECT_EQ(format, ContentDecoder::Format::Identity);
  EXPECT_FALSE(ContentDecoder::formatOf("br", format));
  EXPECT_FALSE(ContentDecoder::formatOf("gzip, br", format));
}

}  // namespace
