// Fuzz target: any bytes as a received header whose status code and reason
// are read from its first line when the client gave none.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scan/response_recording.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  if (StatusCodeFromHeader(header) < 0) std::abort();
  const std::string reason = ReasonFromHeader(header);
  // The reason is the end of the first line: it holds no line break.
  if (reason.size() > size || reason.find_first_of("\r\n") != std::string::npos) std::abort();
  return 0;
}
