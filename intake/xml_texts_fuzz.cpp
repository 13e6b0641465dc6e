// Fuzz target: any bytes as an XML document whose texts are read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "intake/xml_texts.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  extractXmlTexts(document, [](const std::string& text) {
    // Delivered texts are normalised: never empty, no blank at either end.
    if (text.empty() || text.front() == ' ' || text.back() == ' ') std::abort();
  });
  return 0;
}
