#include "base/url_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/text_utils.h"
#include "testing/queue_urls.h"

namespace {

using Entries = std::vector<std::string>;

Entries entriesOf(const UrlQueue& queue) { return queueUrls(queue); }

// The list that inserting one entry at a time into a sorted list gives:
// binary search for the case-insensitive place, skip when an equal entry is
// there. The reference the queue's quicker loading must match.
Entries insertOneByOne(const Entries& input) {
  Entries sorted;
  for (const auto& entry : input) {
    const auto place = std::lower_bound(sorted.begin(), sorted.end(), entry, [](const std::string& a, const std::string& b) {
      return compareTextIgnoreCase(a, b) < 0;
    });
    if (place != sorted.end() && compareTextIgnoreCase(*place, entry) == 0) continue;
    sorted.insert(place, entry);
  }
  return sorted;
}

TEST(UrlQueueSorted, CaseInsensitiveOrderFirstFormKept) {
  UrlQueue queue;
  ASSERT_TRUE(queue.sorted());
  for (const char* url : {"http://b.com/", "http://A.com/x", "http://a.com/X", "HTTP://B.COM/", "http://a.com/",
                          "http://_.com/", "http://Z.com/"})
    queue.add(url);
  EXPECT_EQ(queue.size(), 5u);  // counted at once, before the order is looked at
  EXPECT_EQ(entriesOf(queue),
            (Entries{"http://a.com/", "http://A.com/x", "http://b.com/", "http://Z.com/", "http://_.com/"}));
  // A later variant is still dropped once the order has been looked at.
  queue.add("http://A.COM/");
  queue.add("http://c.com/");
  EXPECT_EQ(entriesOf(queue),
            (Entries{"http://a.com/", "http://A.com/x", "http://b.com/", "http://c.com/", "http://Z.com/", "http://_.com/"}));
}

TEST(UrlQueueSorted, SameAsOneByOneInsertionForALargeShuffledInput) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> letter(0, 25), length(1, 12), coin(0, 19);
  Entries input;
  for (int i = 0; i < 20000; ++i) {
    std::string url = "http://";
    const int n = length(random);
    for (int k = 0; k < n; ++k) url += static_cast<char>('a' + letter(random));
    input.push_back(url);
    if (coin(random) == 0) {  // about one in twenty comes again in another case
      std::string variant = url;
      for (char& c : variant)
        if (coin(random) < 10) c = static_cast<char>(UpperCaseTable[static_cast<unsigned char>(c)]);
      input.push_back(variant);
    }
  }
  std::shuffle(input.begin(), input.end(), random);

  UrlQueue queue;
  for (const auto& entry : input) queue.add(entry);
  const Entries expected = insertOneByOne(input);
  EXPECT_EQ(queue.size(), expected.size());
  EXPECT_EQ(entriesOf(queue), expected);
}

TEST(UrlQueueSorted, ReloadAfterClear) {
  UrlQueue queue;
  queue.add("http://a/");
  queue.clear();
  EXPECT_TRUE(queue.empty());
  queue.add("http://A/");
  EXPECT_EQ(entriesOf(queue), Entries{"http://A/"});
}

TEST(UrlQueueUnsorted, FrontAndBack) {
  UrlQueue queue;
  queue.add("http://c/");
  queue.add("http://a/");
  queue.add("http://b/");
  queue.setSorted(false);
  EXPECT_EQ(entriesOf(queue), (Entries{"http://a/", "http://b/", "http://c/"}));  // sorted order kept
  queue.add("http://A/");  // plain append, no duplicate check
  queue.pushFront({"http://hop/", 7, true});
  queue.add("http://requeued/");
  EXPECT_EQ(queue.takeFront(), (QueueEntry{"http://hop/", 7, true}));
  EXPECT_EQ(entriesOf(queue), (Entries{"http://a/", "http://b/", "http://c/", "http://A/", "http://requeued/"}));
  EXPECT_EQ(queue.takeFront(), QueueEntry{"http://a/"});
  EXPECT_EQ(queue.size(), 4u);
}

TEST(UrlQueueUnsorted, ShuffleKeepsEveryEntry) {
  UrlQueue queue;
  Entries all;
  for (int i = 0; i < 100; ++i) {
    all.push_back("http://h/" + std::to_string(1000 + i));
    queue.add(all.back());
  }
  queue.setSorted(false);
  std::mt19937 random(1);
  queue.shuffle(random);
  Entries shuffled = entriesOf(queue);
  EXPECT_NE(shuffled, all);
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, all);
}

TEST(UrlQueueUnsorted, PlacesOrderEntriesTakenOutAgainstThoseLeft) {
  // The order of the queue as if nothing had been taken out: a hop pushed to
  // the front goes before every entry given a place earlier, taken out or
  // not, and an entry pushed back after all of them.
  UrlQueue queue;
  for (const char* url : {"http://b/", "http://a/", "http://c/"}) queue.add(url);
  queue.setSorted(false);
  std::mt19937 random(3);
  queue.shuffle(random);
  std::vector<std::int64_t> given;
  for (const QueueEntry& entry : queue.entries()) given.push_back(entry.place);
  EXPECT_TRUE(std::is_sorted(given.begin(), given.end()));
  std::uniform_int_distribution<int> step(0, 2);
  for (int k = 0; k < 300; ++k) {
    const int what = queue.empty() ? 1 + k % 2 : step(random);
    if (what == 0) {
      queue.takeFront();
      continue;
    }
    const auto [lowest, highest] = std::minmax_element(given.begin(), given.end());
    if (what == 1) {
      queue.pushFront({"http://hop/", k, true});
      EXPECT_LT(queue.entries().front().place, *lowest);
      given.push_back(queue.entries().front().place);
    } else {
      queue.pushBack({"http://again/", 0, false, RetryState{true, 0}});
      EXPECT_GT(queue.entries().back().place, *highest);
      given.push_back(queue.entries().back().place);
    }
  }
  std::vector<std::int64_t> left;
  for (const QueueEntry& entry : queue.entries()) left.push_back(entry.place);
  EXPECT_TRUE(std::is_sorted(left.begin(), left.end()));
}

TEST(UrlQueueModes, BackToSortedSortsButKeepsCaseDuplicates) {
  UrlQueue queue;
  queue.setSorted(false);
  queue.add("http://b/");
  queue.add("http://A/");
  queue.add("http://a/");
  queue.setSorted(true);
  EXPECT_EQ(entriesOf(queue), (Entries{"http://A/", "http://a/", "http://b/"}));
  // Both forms are there: a new one is dropped, and still is after one of
  // the two has been taken away.
  queue.add("http://A/");
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.takeFront().url, "http://A/");
  queue.add("HTTP://A/");
  EXPECT_EQ(entriesOf(queue), (Entries{"http://a/", "http://b/"}));
  // Once the last form is gone, the URL may come again.
  EXPECT_EQ(queue.takeFront().url, "http://a/");
  queue.add("HTTP://A/");
  EXPECT_EQ(entriesOf(queue), (Entries{"HTTP://A/", "http://b/"}));
}

TEST(UrlQueueModes, PushInSortedModeKeepsTheRule) {
  UrlQueue queue;
  queue.add("http://b/");
  queue.pushFront({"http://c/", 3, true});
  queue.add("http://a/");
  queue.add("http://B/");
  EXPECT_EQ(entriesOf(queue), (Entries{"http://a/", "http://b/", "http://c/"}));
}

TEST(QueueEntry, AUrlHoldingByteOneStaysAnOriginUrl) {
  // The hop mark is a field of its own: no URL text can forge it.
  UrlQueue queue;
  queue.add(std::string("http://a/\x01") + "7");
  queue.setSorted(false);
  queue.pushFront({std::string("http://b/\x01x"), 12, true});
  EXPECT_EQ(queue.takeFront(), (QueueEntry{std::string("http://b/\x01x"), 12, true}));
  EXPECT_EQ(queue.takeFront(), (QueueEntry{std::string("http://a/\x01") + "7", 0, false}));
}

}  // namespace
