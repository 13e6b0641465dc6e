// PageReading: reading the head of one HTML page during a scan. It decides
// from the response header whether the body is read at all (a 2xx HTML
// answer in an encoding we can unpack), unpacks the captured bytes as they
// arrive (bounded), tells the client when the head has ended, and gives what
// the head says once the request is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/content_decoding.h"
#include "net/http_client.h"
#include "net/page_head.h"

class PageReading {
 public:
  // The most text of a page read for its head; the most body bytes (still
  // packed) read off the wire for it: a packed body may be larger than its
  // text only by the packing's overhead.
  static constexpr std::size_t kMaxText = 64 * 1024;
  static constexpr std::int64_t kMaxPackedBytes = 2 * 64 * 1024;
  // The most page bytes one scan reads in all, on the wire. The memory bound
  // is already kMaxPackedBytes a slot; this one bounds the traffic of a long
  // scan (a million heads at 8 KiB each), after which pages are no longer read.
  static constexpr std::int64_t kScanBudgetBytes = std::int64_t(8) * 1024 * 1024 * 1024;

  // Whether the response whose header has ended is a page to read: a 2xx
  // answer of type text/html or application/xhtml+xml, identity, gzip or
  // deflate encoded.
  static bool wantsBody(const HttpClient& client);

  // The capture for the client: at most maxPacked bytes, ending once the
  // head has ended or the text is full. The reading must outlive the request.
  BodyCapture capture(std::int64_t maxPacked);
  // At header end, once the body is to be read: how it is packed.
  void start(const HttpClient& client);

  // What the head says, from what was captured (client.body()).
  PageHead head(const HttpClient& client);

 private:
  // Unpacks the captured bytes not yet taken.
  void take(std::string_view soFar);
  // Whether the head has ended in the text so far. Parsing a page is far
  // dearer than finding a tag's name in it (a whole 16 KiB read costs a
  // millisecond, its 3 KiB head a fifteenth of that), so only the text up to
  // a "</head" or "<body" tag is parsed, to tell a real one from one in a
  // comment or a script; a hostile page full of false ones gets a few tries.
  bool headEnded();
  std::optional<ContentDecoder> m_decoder;
  std::size_t m_taken = 0;
  std::size_t m_searchFrom = 0;  // where the next "</head" or "<body" is looked for
  int m_triesLeft = 8;
  std::optional<PageHead> m_head;  // what the text up to the head's end says, once it has ended
};
