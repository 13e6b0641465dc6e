// Fuzz target: any Set-Cookie values stored in a jar, then the Cookie lines
// it gives. Input: a byte picking the scheme, the host and how much later
// the lines are asked for, then one Set-Cookie value a line. Whatever a
// server sends, the jar stays in its bounds and a Cookie line carries no
// control byte, no ";" that does not part two cookies, and no more than its
// bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "net/cookie_jar.h"
#include "testing/fuzz_setup.h"

TRELVO_FUZZ_SETUP()

namespace {

void checkLine(const std::string& line) {
  if (line.size() > CookieJar::kMaxLineBytes) std::abort();
  for (size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if ((byte < 32 && byte != '\t') || byte == 127) std::abort();
    if (byte == ';' && (i + 1 >= line.size() || line[i + 1] != ' ')) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kUrls[] = {"http://www.a.example/x/y", "https://www.a.example/x/y",
                                      "http://127.0.0.1:8080/x/y", "https://localhost/x/y"};
  const std::string url = kUrls[data[0] & 3];
  const Origin origin = std::get<Origin>(originOf(splitUrl(url)));
  const std::int64_t now = 1623233894;
  const std::int64_t later = now + ((data[0] >> 2) & 1 ? 0 : 86400 * 365);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  CookieJar jar;
  while (!rest.empty()) {
    const size_t cut = rest.find('\n');
    const std::string_view value = rest.substr(0, cut);
    jar.store(origin, "/x/y", value, now);
    if (const auto time = parseCookieDate(value)) {
      // 1601-01-01 to 9999-12-31 are all a cookie date can name.
      if (*time < -11644473600 || *time > 253402300799) std::abort();
    }
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
  }
  if (jar.size() > CookieJar::kMaxCookies) std::abort();
  for (const char* path : {"/", "/x/y", "/x/y/z"}) {
    checkLine(jar.cookieLine(origin, path, now));
    checkLine(jar.cookieLine(origin, path, later));
  }
  return 0;
}
