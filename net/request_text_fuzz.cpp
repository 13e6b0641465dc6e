// Fuzz target: any URL (and User-Agent text) made into the request header
// lines the client sends: the URL split into its parts, then the request
// line, Accept, User-Agent and Host. Input: a byte picking the method and
// version, the URL, LF, the agent text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string method = (data[0] & 1) ? "HEAD" : "GET";
  const std::string version = (data[0] & 2) ? "1.1" : "1.0";
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.find('\n');
  const std::string url(rest.substr(0, cut));
  const std::string agent(cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1));

  const UrlParts parts = splitUrl(url);
  const auto lines = requestLines(method, parts, version, agent);
  // The request line names the method, a target from "/" on and the
  // version; the last line is Host.
  if (lines.size() < 3 || !startsWith(lines.front(), method + " /") ||
      lines.front().size() < version.size() + 6 ||
      lines.front().compare(lines.front().size() - version.size() - 6, std::string::npos, " HTTP/" + version) != 0 ||
      !startsWith(lines.back(), "Host: ") || parts.document.size() > 255)
    std::abort();
  return 0;
}
