// Fuzz target: any bytes as a web page whose links are read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "intake/html_links.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  extractHtmlLinks(html, [&](std::string_view href) {
    // An href is a piece of its tag's text.
    if (href.size() > size) std::abort();
  });
  return 0;
}
