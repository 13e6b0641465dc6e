/*
 * Checks which waiting entry a free slot gets from the gate, using a real UrlQueue and a clock
 * that is just a number handed to the calls, so no test sleeps. Entries pass from the queue
 * through take() into a list of running requests. Ending one gives the host index from its Taken
 * back to finished(), without which the connection stays counted. The first tests trace one rule
 * each on short fixed lists. The last sends the same random steps to the gate and to a slow model
 * that searches one sorted list, and compares the two at each take.
 */
#include "scan/host_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// An unsorted queue holding urls in this order, as a running scan has it.
void fill(UrlQueue& queue, const std::vector<std::string>& urls) {
  queue.setSorted(false);
  for (const std::string& url : urls) queue.add(url);
}

// What take() gives, as the URL alone ("" for nothing).
std::string takeUrl(HostGate& gate, UrlQueue& queue, std::int64_t now, std::vector<HostGate::Taken>* running = nullptr) {
  std::optional<HostGate::Taken> taken = gate.take(queue, now);
  if (!taken) return "";
  // Kept whole because finish() needs the host index. The rate test passes no list: without a
  // connection limit the running count blocks nothing.
  if (running) running->push_back(*taken);
  return taken->entry.url;
}

// Ends the running request of url.
void finish(HostGate& gate, std::vector<HostGate::Taken>& running, const std::string& url, std::int64_t now) {
  const auto it = std::find_if(running.begin(), running.end(), [&](const HostGate::Taken& t) { return t.entry.url == url; });
  // A failed ASSERT leaves only this helper, so the end iterator is not read, but the calling test
  // goes on.
  ASSERT_NE(it, running.end()) << url;
  gate.finished(it->host, now);
  running.erase(it);
}

// With no limit and no retry the gate is not tracking: take() returns before it looks at the URL,
// so even http entries carry kNoHost and no host record is made.
TEST(HostGate, WithoutLimitsEntriesComeFromTheFrontAndNoHostIsKept) {
  HostGate gate;
  UrlQueue queue;
  fill(queue, {"http://a/1", "http://a/2", "http://a/3", "ftp://x/"});
  queue.pushFront({"http://a/hop", 4, true});
  std::vector<std::string> order;
  while (auto taken = gate.take(queue, 0)) {
    EXPECT_EQ(taken->host, HostGate::kNoHost);
    order.push_back(taken->entry.url);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"http://a/hop", "http://a/1", "http://a/2", "http://a/3", "ftp://x/"}));
  EXPECT_EQ(gate.hostCount(), 0u);
  EXPECT_EQ(gate.held(), 0u);
  EXPECT_FALSE(gate.nextWakeMs());
}

TEST(HostGate, ASlotSkipsAHostAtItsLimitAndKeepsTheOrderOfTheRest) {
  HostGate gate({1, 0});
  UrlQueue queue;
  fill(queue, {"http://a/1", "http://A:80/2", "http://b/1", "https://a/1", "http://a/3", "ftp://x/", "http://b/2",
               "http://c/1"});
  std::vector<HostGate::Taken> running;
  // https://a is another host than http://a; ftp://x counts against none.
  EXPECT_EQ(takeUrl(gate, queue, 0, &running), "http://a/1");
  EXPECT_EQ(takeUrl(gate, queue, 0, &running), "http://b/1");
  EXPECT_EQ(takeUrl(gate, queue, 0, &running), "https://a/1");
  EXPECT_EQ(takeUrl(gate, queue, 0, &running), "ftp://x/");
  EXPECT_EQ(takeUrl(gate, queue, 0, &running), "http://c/1");
  // Everything left waits for a request to end: no time frees it.
  EXPECT_EQ(takeUrl(gate, queue, 0, &running), "");
  EXPECT_TRUE(queue.empty());
  // These are A:80/2, a/3 and b/2, each moved out of the queue by a take that went on to a later
  // entry.
  EXPECT_EQ(gate.held(), 3u);
  EXPECT_FALSE(gate.nextWakeMs());

  finish(gate, running, "http://b/1", 5);
  EXPECT_EQ(takeUrl(gate, queue, 5, &running), "http://b/2");
  finish(gate, running, "http://a/1", 6);
  // A hop pushed to the front since stands before a's held entries.
  queue.pushFront({"http://a/hop", 1, true});
  queue.pushBack({"http://a/again", 0, false, RetryState{true, 0}});
  // Ending a/1 made a ready under the place of A:80/2. The hop's place is lower, so it starts
  // straight from the queue and uses up a's one connection again.
  EXPECT_EQ(takeUrl(gate, queue, 6, &running), "http://a/hop");
  // This take moves a/again out of the queue behind a/3. Three entries now wait for a and leave by
  // place, one for each request that ends.
  EXPECT_EQ(takeUrl(gate, queue, 6, &running), "");
  finish(gate, running, "http://a/hop", 7);
  EXPECT_EQ(takeUrl(gate, queue, 7, &running), "http://A:80/2");
  finish(gate, running, "http://A:80/2", 8);
  EXPECT_EQ(takeUrl(gate, queue, 8, &running), "http://a/3");
  finish(gate, running, "http://a/3", 9);
  EXPECT_EQ(takeUrl(gate, queue, 9, &running), "http://a/again");
  EXPECT_EQ(gate.held(), 0u);
}

TEST(HostGate, RateSpacesAHostsStartsWhileOtherHostsGoOn) {
  HostGate gate({0, 4});  // one start every 250 ms
  UrlQueue queue;
  fill(queue, {"http://a/1", "http://a/2", "http://b/1", "http://a/3"});
  EXPECT_EQ(takeUrl(gate, queue, 1000), "http://a/1");
  EXPECT_EQ(takeUrl(gate, queue, 1000), "http://b/1");
  EXPECT_EQ(takeUrl(gate, queue, 1000), "");
  // The start at 1000 ms makes the next one due at 1,250,000 us. Less the slack of 999 that is
  // 1,249,001, which rounds up to 1250 ms, so the slack does not let 1249 through.
  EXPECT_EQ(gate.nextWakeMs(), 1250);
  EXPECT_EQ(takeUrl(gate, queue, 1249), "");
  EXPECT_EQ(takeUrl(gate, queue, 1250), "http://a/2");
  // A late take starts at once, but the next one is still a spacing later.
  EXPECT_EQ(takeUrl(gate, queue, 1400), "");
  EXPECT_EQ(takeUrl(gate, queue, 1500), "http://a/3");
  EXPECT_EQ(takeUrl(gate, queue, 5000), "");
  EXPECT_EQ(gate.held(), 0u);
}

TEST(HostGate, RateHoldsInASecondAsManyStartsAsAsked) {
  // Whole milliseconds must not round the spacing up: 300 a second is
  // 3.33 ms apart, not 4.
  for (const int rate : {1, 7, 300, 1000, 2500}) {
    HostGate gate({0, rate});
    UrlQueue queue;
    // More than the 2502 starts the highest rate may reach below, so it is the spacing that stops
    // a take and not an empty queue.
    std::vector<std::string> urls(5000, "http://a/");
    fill(queue, urls);
    int started = 0;
    std::int64_t now = 0;
    while (now < 1000) {
      // The clock stands still until a take gives nothing, as one millisecond may hold several
      // starts. At 2500 a second the spacing is 400 us: the starts due at 0, 400 and 800 us all go
      // at 0 ms, and the one due at 1200 us waits for 1 ms.
      if (gate.take(queue, now)) {
        ++started;
        continue;
      }
      const std::optional<std::int64_t> wake = gate.nextWakeMs();
      ASSERT_TRUE(wake);
      // A wake time that is not later than now would keep this loop at the same millisecond for
      // ever.
      ASSERT_GT(*wake, now);
      now = *wake;
    }
    EXPECT_GE(started, rate) << rate;
    EXPECT_LE(started, rate + 2) << rate;
  }
}

TEST(HostGate, ARetryPausesItsHostAndGoesFirstWhenThePauseEnds) {
  HostGate gate({2, 0});
  UrlQueue queue;
  fill(queue, {"http://a/1", "http://a/2", "http://b/1", "http://a/3", "http://b/2"});
  std::vector<HostGate::Taken> running;
  EXPECT_EQ(takeUrl(gate, queue, 0, &running), "http://a/1");
  EXPECT_EQ(takeUrl(gate, queue, 0, &running), "http://a/2");
  // a/1 answered 429, Retry-After: 2.
  const auto first = std::find_if(running.begin(), running.end(), [](const auto& t) { return t.entry.url == "http://a/1"; });
  // The iterator is used before finish() erases its element. Both connections are still counted
  // here, so a gets no wake time yet; the first finish() below is what sets it to 2000.
  gate.retryAt(first->entry, 2000, 10);
  finish(gate, running, "http://a/1", 10);
  finish(gate, running, "http://a/2", 20);
  // a is paused with a free connection: b's entries go on, a's wait.
  EXPECT_EQ(takeUrl(gate, queue, 20, &running), "http://b/1");
  EXPECT_EQ(takeUrl(gate, queue, 20, &running), "http://b/2");
  EXPECT_EQ(takeUrl(gate, queue, 20, &running), "");
  EXPECT_EQ(gate.nextWakeMs(), 2000);
  EXPECT_EQ(takeUrl(gate, queue, 1999, &running), "");
  EXPECT_EQ(takeUrl(gate, queue, 2000, &running), "http://a/1");
  // Both go in the same millisecond: a pause, unlike a rate, puts no spacing between the starts
  // after it, and the limit is two.
  EXPECT_EQ(takeUrl(gate, queue, 2000, &running), "http://a/3");
  EXPECT_EQ(gate.held(), 0u);
}

TEST(HostGate, TakeAllGivesBackTheHeldEntriesInOrder) {
  HostGate gate({1, 0});
  UrlQueue queue;
  fill(queue, {"http://a/1", "http://a/2", "http://b/1", "http://b/2", "http://a/3"});
  std::vector<HostGate::Taken> running;
  takeUrl(gate, queue, 0, &running);
  takeUrl(gate, queue, 0, &running);
  queue.pushFront({"http://b/hop", 9, true});
  EXPECT_EQ(takeUrl(gate, queue, 0, &running), "");
  // running[0] is a/1, still counted as running, since retryAt() does not end a request. Its new
  // place is below a/2's, so it is kept beside the rising entries and not appended to them.
  gate.retryAt(running[0].entry, 5000, 0);
  std::vector<std::string> urls;
  for (const QueueEntry& entry : gate.takeAll()) urls.push_back(entry.url);
  // Host by host the entries would read a/1, a/2, a/3, b/hop, b/2; the sort by place over all
  // hosts restores the queue's order.
  EXPECT_EQ(urls, (std::vector<std::string>{"http://a/1", "http://b/hop", "http://a/2", "http://b/2", "http://a/3"}));
  EXPECT_EQ(gate.held(), 0u);
  EXPECT_FALSE(gate.nextWakeMs());
}

TEST(HostGate, HostsAreForgottenOnceNothingBindsThem) {
  HostGate gate({1, 10});
  UrlQueue queue;
  std::vector<std::string> urls;
  for (int i = 0; i < 1000; ++i) urls.push_back("http://host" + std::to_string(i) + "/");
  fill(queue, urls);
  std::vector<HostGate::Taken> running;
  while (auto taken = gate.take(queue, 0)) running.push_back(*taken);
  EXPECT_EQ(running.size(), 1000u);
  EXPECT_EQ(gate.hostCount(), 1000u);
  for (const HostGate::Taken& taken : running) gate.finished(taken.host, 50);
  // The rate's spacing still binds each host for 100 ms after its start.
  EXPECT_EQ(gate.hostCount(), 1000u);
  // hostCount() only reads the index. It is this take that forgets the hosts, although the queue
  // is empty: it first works off the expiry marks, all due at 100 ms.
  EXPECT_FALSE(gate.take(queue, 100));
  EXPECT_EQ(gate.hostCount(), 0u);
}

// The reference the gate must match: every waiting entry in one list in the
// queue's order (retries first, in the order they came), and a take walks it
// from the front for the first entry whose host may start.
class ReferenceGate {
 public:
  explicit ReferenceGate(int perHost) : m_perHost(perHost) {}

  // Pairs compare by their first number, so a retry (0) stands before a queue entry (1) whatever
  // its place, and retries among themselves go by their count.
  void add(const QueueEntry& entry) { m_waiting.push_back({{1, entry.place}, entry}); }
  void retry(const QueueEntry& entry, std::int64_t until) {
    // The URL must have an origin key; the caller leaves out those without one.
    const std::string key = *originKey(entry.url);
    // A host seen for the first time gets 0 here, which is no pause, as the test's clock starts at
    // 0. A shorter pause never cuts a longer one.
    m_pausedUntil[key] = std::max(m_pausedUntil[key], until);
    m_waiting.push_back({{0, m_retries++}, entry});
  }
  void finished(const std::string& key) { --m_running[key]; }

  std::optional<QueueEntry> take(std::int64_t now) {
    std::sort(m_waiting.begin(), m_waiting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
      const std::optional<std::string> key = originKey(it->second.url);
      if (key && !mayStart(*key, now)) continue;
      if (key) ++m_running[*key];
      // Copied before the erase, which invalidates the iterator.
      QueueEntry entry = it->second;
      m_waiting.erase(it);
      return entry;
    }
    return std::nullopt;
  }
  // The earliest end of a pause that holds back a waiting entry whose host
  // has a free connection.
  std::optional<std::int64_t> wake() const {
    std::optional<std::int64_t> at;
    for (const auto& [order, entry] : m_waiting) {
      // To be called only after a take that gave nothing: an entry without a key is never blocked,
      // so none can be waiting then and the key is there to read.
      const std::string key = *originKey(entry.url);
      if (m_perHost > 0 && running(key) >= m_perHost) continue;
      const std::int64_t until = m_pausedUntil.count(key) ? m_pausedUntil.at(key) : INT64_MIN;
      if (!at || until < *at) at = until;
    }
    return at;
  }
  bool empty() const { return m_waiting.empty(); }

 private:
  int running(const std::string& key) const { return m_running.count(key) ? m_running.at(key) : 0; }
  bool mayStart(const std::string& key, std::int64_t now) const {
    if (m_perHost > 0 && running(key) >= m_perHost) return false;
    return !m_pausedUntil.count(key) || now >= m_pausedUntil.at(key);
  }

  int m_perHost;
  std::vector<std::pair<std::pair<int, std::int64_t>, QueueEntry>> m_waiting;
  std::map<std::string, int> m_running;
  std::map<std::string, std::int64_t> m_pausedUntil;
  std::int64_t m_retries = 0;
};

TEST(HostGate, MatchesTheReferenceUnderRandomHopsRequeuesRetriesAndEnds) {
  // The first two spell the same host, so the limit applies to four hosts, while ftp entries count
  // against none.
  const std::vector<std::string> hosts = {"http://a/", "HTTP://A:80/", "https://a/", "http://b:8080/", "http://c/",
                                          "ftp://x/"};
  for (const int perHost : {0, 1, 2, 3}) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("perHost " + std::to_string(perHost) + ", seed " + std::to_string(seed));
      std::mt19937 random(seed);
      std::uniform_int_distribution<size_t> pickHost(0, hosts.size() - 1);
      int serial = 0;
      auto newUrl = [&] { return hosts[pickHost(random)] + std::to_string(++serial); };

      HostGate gate({perHost, 0});
      ReferenceGate reference(perHost);
      UrlQueue queue;
      std::vector<std::string> urls;
      for (int i = 0; i < 40; ++i) urls.push_back(newUrl());
      fill(queue, urls);
      for (const QueueEntry& entry : queue.entries()) reference.add(entry);
      std::multiset<std::string> expected(urls.begin(), urls.end()), started;
      std::vector<HostGate::Taken> running;
      std::int64_t now = 0;
      // A retry counts the URL once more.
      auto retry = [&](size_t k) {
        const HostGate::Taken taken = running[k];
        // The gate would hold such an entry under a host of its own, which the reference does not
        // model.
        if (!originKey(taken.entry.url)) return;
        running.erase(running.begin() + static_cast<long>(k));
        // The pause may be 0 ms long; the entry is then ready at once.
        const std::int64_t until = now + std::uniform_int_distribution<int>(0, 400)(random);
        gate.retryAt(taken.entry, until, now);
        gate.finished(taken.host, now);
        reference.retry(taken.entry, until);
        reference.finished(*originKey(taken.entry.url));
        expected.insert(taken.entry.url);
      };

      for (int step = 0; step < 3000; ++step) {
        // Of a hundred draws 35 take, 25 end a request, 10 push a hop, 8 requeue, 5 retry and 17
        // move the clock. With nothing running, an end becomes a hop and a retry a clock step.
        const int what = std::uniform_int_distribution<int>(0, 99)(random);
        if (what < 35) {
          const std::optional<HostGate::Taken> taken = gate.take(queue, now);
          const std::optional<QueueEntry> want = reference.take(now);
          ASSERT_EQ(taken.has_value(), want.has_value()) << "step " << step;
          if (!taken) {
            // Compared only after an empty take, when the gate has met the whole queue. Before
            // that, blocked entries still in the queue have no wake time in the gate, but the
            // reference would count them.
            ASSERT_EQ(gate.nextWakeMs(), reference.wake()) << "step " << step;
            continue;
          }
          ASSERT_EQ(taken->entry, *want) << "step " << step;
          // With no limit the gate gives kNoHost for all URLs until the first retry turns tracking
          // on. finished() ignores that index, and the reference's count is then not read.
          if (perHost > 0) {
            ASSERT_EQ(taken->host == HostGate::kNoHost, !originKey(want->url));
          }
          started.insert(taken->entry.url);
          running.push_back(*taken);
        } else if (what < 60 && !running.empty()) {
          const size_t k = std::uniform_int_distribution<size_t>(0, running.size() - 1)(random);
          gate.finished(running[k].host, now);
          if (const auto key = originKey(running[k].entry.url)) reference.finished(*key);
          running.erase(running.begin() + static_cast<long>(k));
        } else if (what < 70) {
          // A braced list is evaluated left to right, so serial is already the number newUrl() has
          // just used. The entry is read back from the queue below because its place is set there.
          queue.pushFront({newUrl(), serial, true});
          reference.add(queue.entries().front());
          expected.insert(queue.entries().front().url);
        } else if (what < 78) {
          queue.pushBack({newUrl(), 0, false, RetryState{true, 0}});
          reference.add(queue.entries().back());
          expected.insert(queue.entries().back().url);
        } else if (what < 83 && !running.empty()) {
          retry(std::uniform_int_distribution<size_t>(0, running.size() - 1)(random));
        } else {
          now += std::uniform_int_distribution<int>(0, 150)(random);
        }
      }
      // Drain: every entry starts exactly once.
      for (const HostGate::Taken& taken : running) gate.finished(taken.host, now);
      running.clear();
      // A step of 1000 ms outlasts the longest pause of 400, and each request ends as soon as it
      // starts, so nothing can stay blocked.
      for (now += 1000;; now += 1000) {
        std::optional<HostGate::Taken> taken;
        while ((taken = gate.take(queue, now))) {
          started.insert(taken->entry.url);
          gate.finished(taken->host, now);
        }
        if (queue.empty() && gate.held() == 0) break;
      }
      // Multisets compare counts too, so a lost entry shows as well as one started twice.
      EXPECT_EQ(started, expected);
    }
  }
}

}  // namespace
