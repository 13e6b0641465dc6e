// The resolver against a scripted DNS server on 127.0.0.1: a name is asked
// once however many lookups want it, and its address is kept for its time to
// live.
#include "net/host_resolver.h"

#include <gtest/gtest.h>

#include "testing/fixture_dns.h"
#include "testing/wait_for.h"

namespace {

TEST(HostResolver, AsksANameOnceAndKeepsItsAddressForItsTimeToLive) {
  FixtureDns dns;
  ASSERT_TRUE(dns.start());
  dns.add("slow.test", {{QHostAddress("127.0.0.1")}, 100});
  HostResolver& resolver = HostResolver::shared();
  resolver.setServers(dns.serverAddress());
  const int sentBefore = resolver.queriesSent();
  int found = 0, answered = 0;
  auto count = [&](const HostLookupResult& result) {
    ++answered;
    if (result.outcome == HostLookupResult::Outcome::Found && result.address == QHostAddress("127.0.0.1")) ++found;
  };
  const int cancelled = resolver.lookup("slow.test", count);
  for (int i = 0; i < 49; ++i) resolver.lookup(i % 2 ? "SLOW.test" : "slow.test", count);
  resolver.cancel(cancelled);
  ASSERT_TRUE(waitFor([&] { return answered == 49; }, 10000));
  EXPECT_EQ(found, 49);
  const int askedOnce = dns.queryCount("slow.test");
  EXPECT_GE(askedOnce, 1);
  EXPECT_LE(askedOnce, 2);  // the A and the AAAA question

  resolver.lookup("slow.test", count);  // kept: no new question
  ASSERT_TRUE(waitFor([&] { return answered == 50; }, 10000));
  EXPECT_EQ(found, 50);
  EXPECT_EQ(dns.queryCount("slow.test"), askedOnce);
  EXPECT_EQ(resolver.queriesSent() - sentBefore, 1);

  // New servers: nothing kept from the old ones.
  resolver.setServers(dns.serverAddress());
  resolver.lookup("slow.test", count);
  ASSERT_TRUE(waitFor([&] { return answered == 51; }, 10000));
  EXPECT_GT(dns.queryCount("slow.test"), askedOnce);
  resolver.setServers("");
}

}  // namespace
