// Loads 1,000,000 random URLs, about 5% of them case variants of earlier
// ones, into a sorted UrlQueue the way URL intake does (one add per URL and
// the queue's size asked after each, as the caption shows it), then looks at
// the order once. Prints the time of each step and the queue's length.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/text_utils.h"
#include "base/url_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Random URLs of realistic length; every twentieth one repeats an earlier URL
// with some letters in the other case.
std::vector<std::string> makeUrls(size_t count) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> letter(0, 35), pathLength(5, 60), hostLength(4, 16), coin(0, 19);
  std::vector<std::string> urls;
  urls.reserve(count);
  while (urls.size() < count) {
    if (urls.size() > 100 && coin(random) == 0) {
      std::string variant = urls[std::uniform_int_distribution<size_t>(0, urls.size() - 1)(random)];
      for (char& c : variant)
        if (coin(random) < 5) c = static_cast<char>(UpperCaseTable[static_cast<unsigned char>(c)]);
      urls.push_back(std::move(variant));
      continue;
    }
    std::string url = coin(random) < 10 ? "https://" : "http://";
    auto word = [&](int length) {
      for (int k = 0; k < length; ++k) {
        const int v = letter(random);
        url += static_cast<char>(v < 26 ? 'a' + v : '0' + (v - 26));
      }
    };
    word(hostLength(random));
    url += ".com/";
    word(pathLength(random));
    urls.push_back(std::move(url));
  }
  return urls;
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  initTextTables();
  const size_t count = 1000000;
  const std::vector<std::string> urls = makeUrls(count);

  const auto start = Clock::now();
  UrlQueue queue;
  size_t shown = 0;
  for (const auto& url : urls) {
    queue.add(url);
    shown = queue.size();
  }
  const double addSeconds = secondsSince(start);
  const auto sortStart = Clock::now();
  const size_t first = queue.entries().front().url.size();
  const double sortSeconds = secondsSince(sortStart);

  std::printf("queue_load_bench: %zu URLs loaded into a sorted UrlQueue, %zu kept (last count shown %zu, first entry %zu bytes)\n",
              urls.size(), queue.size(), shown, first);
  std::printf("queue_load_bench: add %.3f s, first ordered look %.3f s, total %.3f s\n", addSeconds, sortSeconds,
              addSeconds + sortSeconds);
  return 0;
}
