// Times the per-host gate as a scan drives it: 200 slots, each refilled as
// soon as its request ends (requests end oldest first, one virtual
// millisecond apart), a tenth of them followed by a redirect hop to the same
// host pushed to the queue's front. Lists of URL_COUNT URLs (default a
// million): all on one host, and mixed over a thousand hosts, without limits
// (the queue's front, as without the gate), with 8 requests at once to one
// host, and with 8 at once and 20 new ones a second. Prints ns per dispatch
// (a take and its request's end), the most entries held at once and the
// hosts the gate still knew at the end, and checks that every entry was
// dispatched exactly once.
//   build/bench/host_gate_bench [URL_COUNT 1000000] [ROUNDS 3]
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "base/text_utils.h"
#include "base/url_queue.h"
#include "scan/host_gate.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSlots = 200;

std::vector<std::string> makeUrls(size_t count, int hosts) {
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> host(0, hosts - 1);
  std::vector<std::string> urls;
  urls.reserve(count);
  for (size_t k = 0; k < count; ++k)
    urls.push_back("https://www.host" + std::to_string(host(random)) + ".example/catalogue/item-" + std::to_string(k) +
                   "?ref=list");
  return urls;
}

struct Outcome {
  double nsPerDispatch = 0;
  size_t dispatched = 0;
  size_t expected = 0;
  size_t mostHeld = 0;
  size_t hostsLeft = 0;
  std::int64_t virtualMs = 0;
};

Outcome run(const std::vector<std::string>& urls, HostLimits limits) {
  UrlQueue queue;
  queue.setSorted(false);
  for (const std::string& url : urls) queue.add(url);
  HostGate gate(limits);
  std::deque<HostGate::Taken> running;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> tenth(0, 9);
  Outcome outcome;
  outcome.expected = urls.size();
  std::int64_t now = 0;
  const auto start = Clock::now();
  for (;;) {
    while (running.size() < kSlots) {
      std::optional<HostGate::Taken> taken = gate.take(queue, now);
      if (!taken) break;
      ++outcome.dispatched;
      running.push_back(std::move(*taken));
    }
    if (gate.held() > outcome.mostHeld) outcome.mostHeld = gate.held();
    if (running.empty()) {
      if (queue.empty() && gate.held() == 0) break;
      const std::optional<std::int64_t> wake = gate.nextWakeMs();
      if (!wake) {
        std::fprintf(stderr, "host_gate_bench: entries held with nothing to wake them\n");
        std::exit(1);
      }
      now = std::max(now, *wake);
      continue;
    }
    HostGate::Taken done = std::move(running.front());
    running.pop_front();
    ++now;
    if (!done.entry.isRedirect && tenth(random) == 0) {
      queue.pushFront({done.entry.url + "&hop", 1, true});
      ++outcome.expected;
    }
    gate.finished(done.host, now);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.nsPerDispatch = seconds * 1e9 / static_cast<double>(outcome.dispatched);
  outcome.hostsLeft = gate.hostCount();
  outcome.virtualMs = now;
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const struct {
    const char* name;
    int hosts;
  } lists[] = {{"one host", 1}, {"1000 hosts", 1000}};
  const struct {
    const char* name;
    HostLimits limits;
  } settings[] = {{"no limit", {0, 0}}, {"8/host", {8, 0}}, {"8/host, 20/s", {8, 20}}};
  std::printf("host_gate_bench: %zu URLs, %d slots, %d rounds; ns per dispatch (take + end), min-max of the rounds\n",
              count, kSlots, rounds);
  bool allOnce = true;
  for (const auto& list : lists) {
    const std::vector<std::string> urls = makeUrls(count, list.hosts);
    for (const auto& setting : settings) {
      double best = 1e18, worst = 0;
      Outcome last;
      for (int round = 0; round < rounds; ++round) {
        last = run(urls, setting.limits);
        best = std::min(best, last.nsPerDispatch);
        worst = std::max(worst, last.nsPerDispatch);
        allOnce = allOnce && last.dispatched == last.expected;
      }
      std::printf("  %-10s %-13s %7.0f-%-7.0f ns  %zu dispatched (%s), at most %zu held, hosts known at the end: %zu, %.1f s virtual\n",
                  list.name, setting.name, best, worst, last.dispatched,
                  last.dispatched == last.expected ? "each once" : "MISMATCH", last.mostHeld, last.hostsLeft,
                  static_cast<double>(last.virtualMs) / 1000);
    }
  }
  return allOnce ? 0 : 1;
}
