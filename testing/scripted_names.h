// ScriptedNames: points the shared name resolver at a scripted DNS server
// for the lifetime of one test, so names resolve as the test says without
// touching the machine's resolver settings.
#pragma once

#include <gtest/gtest.h>

#include "net/host_resolver.h"
#include "testing/fixture_dns.h"

class ScriptedNames {
 public:
  FixtureDns dns;
  ScriptedNames() {
    EXPECT_TRUE(dns.start());
    HostResolver::shared().setServers(dns.serverAddress());
  }
  ~ScriptedNames() { HostResolver::shared().setServers(""); }
};
