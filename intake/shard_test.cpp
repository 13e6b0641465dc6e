#include "intake/shard.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(Shard, KAndNAreReadAndCheckedTogether) {
  struct Case {
    const char* text;
    int index;  // -1: refused
    int count;
  };
  const Case cases[] = {
      {"0/1", 0, 1},   {"3/4", 3, 4},    {" 2 / 8 ", 2, 8}, {"999999/1000000", 999999, 1000000},
      {"4/4", -1, 0},  {"-1/4", -1, 0},  {"1/0", -1, 0},    {"1/1000001", -1, 0},
      {"1", -1, 0},    {"a/4", -1, 0},   {"1/4/2", -1, 0},  {"", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto shard = parseShard(c.text, error);
    if (c.index < 0) {
      EXPECT_FALSE(shard);
      EXPECT_EQ(error, "--shard takes K/N, N from 1 to 1000000 and K from 0 to N-1, not '" + std::string(c.text) + "'");
    } else {
      ASSERT_TRUE(shard) << error;
      EXPECT_EQ(shard->index, c.index);
      EXPECT_EQ(shard->count, c.count);
    }
  }
}

TEST(Shard, AUrlFallsInTheSameShardEverywhereAndInEveryVersion) {
  // Machines of a split run different builds at different times: the hash
  // must never change. These values are the hash's definition.
  EXPECT_EQ(shardHash(""), 0xf52a15e9a9b5e89bull);
  EXPECT_EQ(shardHash("http://a.example/"), 0x5f9e719002079b5full);
  // Letter case does not move a URL: the queue drops such duplicates, which
  // must meet in one shard to be dropped there.
  for (const char* url : {"HTTP://A.EXAMPLE/", "http://A.example/", "Http://a.Example/"})
    EXPECT_EQ(shardHash(url), shardHash("http://a.example/")) << url;
  EXPECT_NE(shardHash("http://a.example/\xC3\xA9"), shardHash("http://a.example/\xC3\x89"))
      << "bytes above 127 stay as they are";
  EXPECT_EQ(shardOf("http://a.example/", 1), 0);
}

TEST(Shard, AListSplitsIntoShardsOfAboutEqualSize) {
  // Near-identical URLs, as the pages of one site are.
  constexpr int kUrls = 40000;
  for (int count : {2, 4, 7}) {
    SCOPED_TRACE(count);
    std::array<int, 8> sizes{};
    for (int k = 0; k < kUrls; ++k) ++sizes[size_t(shardOf("https://www.example.com/page-" + std::to_string(k), count))];
    for (int s = 0; s < count; ++s) {
      EXPECT_GT(sizes[size_t(s)], kUrls / count * 95 / 100);
      EXPECT_LT(sizes[size_t(s)], kUrls / count * 105 / 100);
    }
  }
}

}  // namespace
