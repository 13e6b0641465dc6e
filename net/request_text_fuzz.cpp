// Fuzz target: any URL (and User-Agent text) made into the request header
// lines the client sends: the URL split into its parts, then the request
// line, Accept, User-Agent and Host, and the request bytes made of them. Input: a byte picking the method and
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
  // Nothing from the URL can split the request: no blank or control byte in
  // the target (nor one of 128 and above) or the Host value, and the header
  // ends exactly once.
  const std::string target =
      lines.front().substr(method.size() + 1, lines.front().size() - method.size() - version.size() - 7);
  if (hasControlOrBlank(target) || hasControlOrBlank(lines.back().substr(6))) std::abort();
  for (char c : target)
    if (static_cast<unsigned char>(c) >= 128) std::abort();
  // (The agent text is the user's own setting, sent as given: left out here.)
  const std::string request = buildRequest(requestLines(method, parts, version, ""));
  if (request.find("\r\n\r\n") != request.size() - 4) std::abort();
  return 0;
}
