// Shards of a URL list: one list checked on N machines at once, each keeping
// only the entries whose URL hash falls in its shard K (0 to N-1). The hash is
// fixed here, not the queue's, so a URL lands in the same shard on every
// machine, in every run and in every later version; and URLs that the queue
// counts as duplicates (equal ignoring case) land in the same shard, where
// the queue drops all but the first as it does for the whole list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Shard {
  int index = 0;  // K
  int count = 1;  // N
};

// The most shards a list may be split into.
constexpr int kMaxShards = 1000000;

// "K/N" with 0 <= K < N <= kMaxShards; nothing, with a message in error,
// otherwise.
std::optional<Shard> parseShard(std::string_view text, std::string& error);

// The URL's hash: 64-bit FNV-1a over its bytes with "a" to "z" made upper
// case (the queue's letter case rule for URLs, which are ASCII), mixed by
// the finaliser of SplitMix64 so that every bit counts in the remainder.
std::uint64_t shardHash(std::string_view url);

// The shard of count that the URL falls in: shardHash(url) mod count.
int shardOf(std::string_view url, int count);
