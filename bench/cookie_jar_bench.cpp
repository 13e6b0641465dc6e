// The cookie jar under a hostile server: a host 60 labels deep sets cookies
// on each of its 61 parent domains, so the jar stays full (3000) and every
// further store drops one. Prints the time for STORES stores and for one
// Cookie line of the full jar.
//   build/bench/cookie_jar_bench [STORES 60000] [ROUNDS 3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "base/text_utils.h"
#include "net/cookie_jar.h"

int main(int argc, char** argv) {
  initTextTables();
  const int stores = argc > 1 ? std::atoi(argv[1]) : 60000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string host = "h";
  for (int i = 60; i >= 1; --i) host += ".x" + std::to_string(i);
  host += ".example";
  std::vector<std::string> domains;
  for (std::string domain = host; domain != "example"; domain = domain.substr(domain.find('.') + 1))
    domains.push_back(domain);
  const Origin origin = std::get<Origin>(originOf(splitUrl("http://" + host + "/")));
  std::printf("%zu domains, %d stores a round\n", domains.size(), stores);
  for (int round = 0; round < rounds; ++round) {
    CookieJar jar;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < stores; ++i)
      jar.store(origin, "/", "c" + std::to_string(i) + "=1; Domain=" + domains[i % domains.size()], 1000);
    const auto stored = std::chrono::steady_clock::now();
    const std::string line = jar.cookieLine(origin, "/", 1000);
    const auto sent = std::chrono::steady_clock::now();
    std::printf("round %d: %zu cookies kept, stores %.3f s (%.2f us each), Cookie line of %zu bytes %.2f ms\n",
                round + 1, jar.size(), std::chrono::duration<double>(stored - start).count(),
                std::chrono::duration<double, std::micro>(stored - start).count() / stores, line.size(),
                std::chrono::duration<double, std::milli>(sent - stored).count());
  }
}
