// Fuzz target: a request URL and a reference (the input cut at its first LF)
// resolved into the URL it names.
#include <cstdint>
#include <string_view>

#include "base/url_reference.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string_view requestUrl = input.substr(0, cut);
  const std::string_view reference = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  resolveLocation(requestUrl, reference);
  resolveReference(requestUrl, reference);
  return 0;
}
