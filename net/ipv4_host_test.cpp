// The numeric IPv4 forms a URL's host may take, read as browsers read them.
#include "net/ipv4_host.h"

#include <gtest/gtest.h>

TEST(CanonicalIpv4, ReadsEachNumericFormAndLeavesEverythingElseAName) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"127.0.0.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},            // one part fills all four bytes
      {"0x7f.1", "127.0.0.1"},                // hexadecimal; the last part fills three bytes
      {"0X7F.0.0.1", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},            // octal after a leading 0
      {"127.1", "127.0.0.1"},
      {"192.168.257", "192.168.1.1"},         // the last of three parts fills two bytes
      {"127.0.0.1.", "127.0.0.1"},            // an absolute form's trailing dot
      {"0x.0x.0", "0.0.0.0"},                 // "0x" alone is zero
      {"00000000000000000127.0.0.1", "87.0.0.1"},
      {"4294967295", "255.255.255.255"},
      {"256.1.1.1.1", std::nullopt},          // five parts
      {"1.2.3.4.5", std::nullopt},
      {"256.1.1.1", std::nullopt},            // a leading part over a byte
      {"1.2.3.256", std::nullopt},
      {"1.2.65536", std::nullopt},
      {"4294967296", std::nullopt},           // past 32 bits
      {"99999999999999999999999999", std::nullopt},
      {"0x100000000", std::nullopt},
      {"08.1.1.1", std::nullopt},             // 8 is no octal digit
      {"0xg", std::nullopt},
      {"1..1", std::nullopt},
      {"1.2.3.4..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"example.test", std::nullopt},
      {"1.example", std::nullopt},
      {"::1", std::nullopt},
  };
  for (const auto& [host, expected] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(canonicalIpv4(host), expected);
  }
}
