// Feeds arbitrary bytes to the page-head reader, as a page and as header values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/page_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const PageHead head = readPageHead(text);
  const std::vector<std::string> header = {"HTTP/1.1 200 OK", "Link: " + text, "X-Robots-Tag: " + text,
                                           "Refresh: " + text};
  combinePageSignals(header, &head, "http://example.com/a/b");
  refreshHop(header, &head, "http://example.com/a/b");
  return 0;
}
