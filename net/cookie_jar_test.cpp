// The cookie jar: which cookies it keeps and which it sends back where, as
// a browser does, and the bounds a server cannot push it past.
#include "net/cookie_jar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr std::int64_t kNow = 1623233894;  // Wed, 09 Jun 2021 10:18:14 GMT

// std::get throws when originOf gives anything but an Origin, so a mistyped URL in a table fails
// its test instead of passing as "no cookie sent".
Origin originOfUrl(const std::string& url) { return std::get<Origin>(originOf(splitUrl(url))); }

// Setting and asking both go through this conversion, so the jar compares paths in the form a
// request sends them. That is why a cookie set from the raw bytes of "/café/x" is expected at
// "/caf%C3%A9/y".
std::string pathOfUrl(const std::string& url) { return requestTarget(splitUrl(url).path); }

// The URL stands for the request whose response carried the cookie, so it gives both the host and
// the default path. The clock is kNow unless a test passes its own, which keeps every result
// independent of the real time.
void store(CookieJar& jar, const std::string& url, const std::string& setCookie, std::int64_t now = kNow) {
  jar.store(originOfUrl(url), pathOfUrl(url), setCookie, now);
}

// Takes its own clock, so a test can store at kNow and ask at a later second without waiting.
std::string line(const CookieJar& jar, const std::string& url, std::int64_t now = kNow) {
  return jar.cookieLine(originOfUrl(url), pathOfUrl(url), now);
}

TEST(CookieDate, ReadsTheLenientFormsAndRefusesImpossibleDates) {
  // Most rows name the same second in different spellings, so one wrong token rule shows as one
  // wrong row. The row with 1:2:3 checks one-digit fields: midnight of that day is 1623196800, and
  // 3600 + 120 + 3 = 3723 seconds more give 1623200523. The rows for 1601 and 9999 sit on the ends
  // of the accepted range.
  const struct {
    const char* text;
    std::optional<std::int64_t> time;
  } cases[] = {
      {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
      {"Wed, 09-Jun-21 10:18:14 GMT", 1623233894},
      {"Wednesday, 09-June-2021 10:18:14 GMT", 1623233894},
      {"Wed Jun  9 10:18:14 2021", 1623233894},         // asctime
      {"9 jun 2021 10:18:14 garbage", 1623233894},
      {"2021 Jun 09 10:18:14 GMT+0200", 1623233894},    // the offset is no field: ignored
      {"10:18:14:99 09 Jun 2021", 1623233894},          // a time may trail anything not a digit
      {"09 Jun 2021 1:2:3", 1623200523},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"01 Jan 70 00:00:00", 0},                          // 70..99 are 19xx
      {"01 Jan 69 00:00:00", 3124224000},                 // 0..69 are 20xx
      {"Mon, 01 Jan 1601 00:00:00 GMT", -11644473600},
      {"Sat, 29 Feb 2020 00:00:00 GMT", 1582934400},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"31 Dec 1600 23:59:59", std::nullopt},             // before 1601
      {"29 Feb 2021 00:00:00", std::nullopt},             // no such day
      {"31 Apr 2021 00:00:00", std::nullopt},
      {"32 Jun 2021 10:00:00", std::nullopt},
      {"09 Jun 2021 24:00:00", std::nullopt},
      {"09 Jun 2021 10:60:00", std::nullopt},
      {"09 Jun 2021 10:18:60", std::nullopt},
      {"09 Jun 2021 100:18:14", std::nullopt},            // no time then
      {"09 Jun 12021 10:18:14", std::nullopt},            // no year then
      {"09 Jun 2021", std::nullopt},
      {"Wed, 09 2021 10:18:14", std::nullopt},            // no month
      {"", std::nullopt},
      {"0", std::nullopt},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed text
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(parseCookieDate(c.text), c.time) << c.text;
}

// Each case stores one Set-Cookie value from setUrl, then asks for the
// Cookie line of getUrl.
TEST(CookieJar, SendsACookieWhereItsDomainPathAndSchemeAllowIt) {
  // The default path rows show the rule in numbers: a cookie from /dir/page gets the path /dir,
  // which covers /dir and /dir/other but neither / nor /dirx. The localhost rows show the one way
  // a public suffix is accepted: it equals the host itself, and the cookie then stays host-only,
  // so x.localhost gets nothing.
  const struct {
    const char* name;
    // Matters beyond the host: its scheme, its path (for the default path) and its spelling all
    // feed the store.
    const char* setUrl;
    const char* setCookie;
    const char* getUrl;
    // The whole expected Cookie line. "" covers both a cookie the jar refused and one it keeps but
    // does not send to getUrl; a row alone does not tell these apart.
    const char* line;
  } cases[] = {
      {"plain", "http://a.example/", "a=1", "http://a.example/x", "a=1"},
      {"whitespace around name and value", "http://a.example/", " a \t= 1 ; Path = / ", "http://a.example/", "a=1"},
      {"value holding =", "http://a.example/", "a=b=c", "http://a.example/", "a=b=c"},
      {"empty value", "http://a.example/", "a=", "http://a.example/", "a="},
      {"quoted value kept as is", "http://a.example/", "a=\"x y\"", "http://a.example/", "a=\"x y\""},
      {"no = at all", "http://a.example/", "flag", "http://a.example/", ""},
      {"empty name", "http://a.example/", "=v", "http://a.example/", ""},
      {"control byte in value", "http://a.example/", "a=1\r2", "http://a.example/", ""},
      {"control byte in name", "http://a.example/", "a\x01=1", "http://a.example/", ""},

      // Domain
      {"host-only stays on its host", "http://a.example/", "a=1", "http://www.a.example/", ""},
      {"host-only not to the parent", "http://www.a.example/", "a=1", "http://a.example/", ""},
      {"Domain reaches subdomains", "http://a.example/", "a=1; Domain=a.example", "http://x.y.a.example/", "a=1"},
      {"Domain's leading dot and case", "http://a.example/", "a=1; domain=.A.Example", "http://www.a.example/", "a=1"},
      {"Domain of the parent", "http://www.a.example/", "a=1; Domain=a.example", "http://other.a.example/", "a=1"},
      {"Domain of another site", "http://a.example/", "a=1; Domain=b.example", "http://b.example/", ""},
      {"Domain below the host", "http://a.example/", "a=1; Domain=www.a.example", "http://www.a.example/", ""},
      {"Domain on no label boundary", "http://xa.example/", "a=1; Domain=a.example", "http://xa.example/", ""},
      {"last Domain counts", "http://www.a.example/", "a=1; Domain=b.example; Domain=a.example", "http://a.example/", "a=1"},
      {"empty Domain is passed over", "http://a.example/", "a=1; Domain=", "http://www.a.example/", ""},
      {"international Domain in ASCII form", "http://www.b\xc3\xbc" "cher.example/", "a=1; Domain=B\xc3\x9c" "CHER.example",
       "http://xn--bcher-kva.example/", "a=1"},
      {"port plays no part", "http://a.example:8080/", "a=1", "http://a.example:9090/", "a=1"},
      {"the host's other spelling", "http://A.EXAMPLE./", "a=1", "http://a.example/", "a=1"},

      // Public suffixes
      {"Domain a public suffix", "http://www.example.co.uk/", "a=1; Domain=co.uk", "http://www.example.co.uk/", ""},
      {"Domain a public suffix elsewhere", "http://www.example.co.uk/", "a=1; Domain=co.uk", "http://other.co.uk/", ""},
      {"Domain a private suffix", "http://me.github.io/", "a=1; Domain=github.io", "http://you.github.io/", ""},
      {"Domain a top-level name", "http://a.example/", "a=1; Domain=example", "http://b.example/", ""},
      {"Domain just below a suffix", "http://www.example.co.uk/", "a=1; Domain=example.co.uk", "http://example.co.uk/", "a=1"},
      {"suffix naming the host itself", "http://localhost/", "a=1; Domain=localhost", "http://localhost/", "a=1"},
      {"and then host-only", "http://localhost/", "a=1; Domain=localhost", "http://x.localhost/", ""},

      // Addresses
      {"address host", "http://127.0.0.1/", "a=1", "http://127.0.0.1/", "a=1"},
      {"address in another form", "http://0x7f.1/", "a=1", "http://127.0.0.1/", "a=1"},
      {"Domain equal to the address", "http://127.0.0.1/", "a=1; Domain=127.0.0.1", "http://127.0.0.1/", "a=1"},
      {"Domain a tail of the address", "http://127.0.0.1/", "a=1; Domain=0.0.1", "http://127.0.0.1/", ""},
      {"IPv6 address", "http://[0:0:0:0:0:0:0:1]/", "a=1", "http://[::1]/", "a=1"},

      // Path
      {"default path: up to the last /", "http://a.example/dir/page", "a=1", "http://a.example/dir/other", "a=1"},
      {"default path covers the folder", "http://a.example/dir/page", "a=1", "http://a.example/dir", "a=1"},
      {"default path not its parent", "http://a.example/dir/page", "a=1", "http://a.example/", ""},
      {"default path no prefix of a name", "http://a.example/dir/page", "a=1", "http://a.example/dirx", ""},
      {"default path of a top document", "http://a.example/page", "a=1", "http://a.example/", "a=1"},
      {"default path ignores the query", "http://a.example/dir/p?x=/q/r", "a=1", "http://a.example/dir/", "a=1"},
      {"Path below", "http://a.example/", "a=1; Path=/docs", "http://a.example/docs/x/y", "a=1"},
      {"Path exact", "http://a.example/", "a=1; Path=/docs", "http://a.example/docs?q", "a=1"},
      {"Path no prefix of a name", "http://a.example/", "a=1; Path=/docs", "http://a.example/docsx", ""},
      {"Path is case-sensitive", "http://a.example/", "a=1; Path=/docs", "http://a.example/Docs", ""},
      {"Path ending in /", "http://a.example/", "a=1; Path=/docs/", "http://a.example/docs", ""},
      {"Path ending in / below", "http://a.example/", "a=1; Path=/docs/", "http://a.example/docs/", "a=1"},
      {"Path not from / is the default", "http://a.example/dir/page", "a=1; Path=docs", "http://a.example/dir/x", "a=1"},
      {"Path not from / nothing else", "http://a.example/dir/page", "a=1; Path=docs", "http://a.example/docs", ""},
      {"Path compared as sent", "http://a.example/caf\xc3\xa9/x", "a=1", "http://a.example/caf%C3%A9/y", "a=1"},

      // Secure
      {"Secure over https", "https://a.example/", "a=1; Secure", "https://a.example/", "a=1"},
      {"Secure not over http", "https://a.example/", "a=1; secure", "http://a.example/", ""},
      {"plain cookie over https too", "http://a.example/", "a=1", "https://a.example/", "a=1"},
      {"HttpOnly and SameSite change nothing", "http://a.example/", "a=1; HttpOnly; SameSite=Strict",
       "http://a.example/", "a=1"},
  };
  for (const auto& c : cases) {
    // A new jar for each row, so a cookie from an earlier row cannot satisfy or spoil a later one.
    CookieJar jar;
    store(jar, c.setUrl, c.setCookie);
    EXPECT_EQ(line(jar, c.getUrl), c.line) << c.name;
  }
}

TEST(CookieJar, ExpiryFromMaxAgeOrExpires) {
  // The pairs of rows pin the boundary: with Max-Age=60 the cookie is sent at second 59 and gone
  // at second 60, so the expiry second itself counts as expired. The Expires of 10:19:54 is 100
  // seconds after kNow (10:18:14), hence the rows at 99 and 100.
  const struct {
    const char* setCookie;
    // The value 100000000 is over three years, far past the short lifetimes in the table, so a
    // cookie still sent then was not given one of them. The row with the 23-digit Max-Age relies
    // on this to show that a number too large for 64 bits does not wrap round into the past.
    std::int64_t later;  // seconds after the store when the line is asked for
    bool sent;
  } cases[] = {
      {"a=1", 100000000, true},  // a session cookie lasts the jar's life
      {"a=1; Max-Age=60", 59, true},
      {"a=1; Max-Age=60", 60, false},
      {"a=1; Max-Age=0", 0, false},
      {"a=1; Max-Age=-5", 0, false},
      {"a=1; Max-Age=+60", 100000000, true},  // not a Max-Age: passed over
      {"a=1; Max-Age=6x", 100000000, true},
      {"a=1; Max-Age=", 100000000, true},
      {"a=1; Max-Age=99999999999999999999999", 100000000, true},
      {"a=1; Expires=Wed, 09 Jun 2021 10:19:54 GMT", 99, true},
      {"a=1; Expires=Wed, 09 Jun 2021 10:19:54 GMT", 100, false},
      {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", 0, false},
      {"a=1; Expires=some day", 100000000, true},  // not a date: passed over
      {"a=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", 30, true},  // Max-Age wins
      {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60", 30, true},
      {"a=1; Max-Age=0; Expires=Fri, 31 Dec 9999 23:59:59 GMT", 0, false},
      {"a=1; Max-Age=600; Max-Age=10", 20, false},  // the last one counts
  };
  for (const auto& c : cases) {
    CookieJar jar;
    store(jar, "http://a.example/", c.setCookie);
    // Only the asking time moves. Nothing is stored in between and cookieLine is const, so a
    // cookie that was live when stored must be left out by the check against the clock, not by
    // having been dropped.
    EXPECT_EQ(line(jar, "http://a.example/", kNow + c.later), c.sent ? "a=1" : "") << c.setCookie << " +" << c.later;
  }
}

// A run of Set-Cookie values from one URL, then the line for another.
TEST(CookieJar, ReplacesDeletesAndOrdersCookies) {
  // The last two rows differ only in the deletion. Replacing a cookie keeps its creation order, so
  // a=3 stays before b=2; after Max-Age=0 has removed it, the same name is a new cookie and goes
  // behind b=2.
  const struct {
    const char* name;
    // Stored in this order, which matters: it decides which value replaces which and how cookies
    // with equally long paths are sorted.
    std::vector<const char*> setCookies;
    const char* getUrl;
    const char* line;
  } cases[] = {
      {"same name, domain and path replaces", {"a=1", "a=2"}, "http://a.example/", "a=2"},
      {"host-only and Domain share the identity", {"a=1", "a=2; Domain=a.example"}, "http://a.example/", "a=2"},
      {"another path is another cookie", {"a=1; Path=/", "a=2; Path=/x"}, "http://a.example/x", "a=2; a=1"},
      {"Max-Age=0 deletes", {"a=1", "b=2", "a=; Max-Age=0"}, "http://a.example/", "b=2"},
      {"a past Expires deletes", {"a=1", "a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, "http://a.example/", ""},
      {"deleting needs the same path", {"a=1; Path=/", "a=1; Path=/x; Max-Age=0"}, "http://a.example/x", "a=1"},
      {"longer paths first", {"a=1; Path=/", "c=3; Path=/x/y", "b=2; Path=/x"}, "http://a.example/x/y/z",
       "c=3; b=2; a=1"},
      {"then earlier created first", {"z=1", "y=2", "x=3"}, "http://a.example/", "z=1; y=2; x=3"},
      {"a replaced cookie keeps its place", {"a=1", "b=2", "a=3"}, "http://a.example/", "a=3; b=2"},
      {"a deleted one set again goes last", {"a=1", "b=2", "a=; Max-Age=0", "a=3"}, "http://a.example/", "b=2; a=3"},
  };
  for (const auto& c : cases) {
    CookieJar jar;
    // The default path of /page is /, so values without a Path share one identity with those that
    // say Path=/. All are stored at the same second, so the creation order must come from the
    // jar's own counter and not from the clock.
    for (const char* setCookie : c.setCookies) store(jar, "http://a.example/page", setCookie);
    EXPECT_EQ(line(jar, c.getUrl), c.line) << c.name;
  }
}

TEST(CookieJar, CookieSizeBound) {
  CookieJar jar;
  const std::string name = "n";
  // One byte of name and 4095 of value make exactly 4096, which is still accepted; the "=" does
  // not count.
  store(jar, "http://a.example/", name + "=" + std::string(CookieJar::kMaxCookieBytes - 1, 'v'));
  EXPECT_EQ(jar.size(), 1u);
  // One byte more, 1 + 4096 = 4097, and the cookie is ignored, so the size stays at 1.
  store(jar, "http://a.example/", "m=" + std::string(CookieJar::kMaxCookieBytes, 'v'));
  EXPECT_EQ(jar.size(), 1u);
  // Nor does an oversized one replace the cookie of its name.
  store(jar, "http://a.example/", name + "=" + std::string(CookieJar::kMaxCookieBytes, 'w'));
  // The bytes still being v shows that the refused store left the old value alone, neither
  // overwriting nor removing it.
  EXPECT_EQ(line(jar, "http://a.example/"), name + "=" + std::string(CookieJar::kMaxCookieBytes - 1, 'v'));
}

TEST(CookieJar, PerDomainBoundDropsExpiredThenLeastRecentlyStored) {
  CookieJar jar;
  const std::string url = "http://a.example/";
  // Fills the domain exactly to its bound of 50, so nothing has been dropped yet and c0 is the
  // oldest by both creation and store.
  for (size_t i = 0; i < CookieJar::kMaxPerDomain; ++i) store(jar, url, "c" + std::to_string(i) + "=1");
  store(jar, url, "c0=2");  // stored again: now the most recent
  // The 51st cookie forces one out. c0 was created first but c1 is now the one stored longest ago,
  // so losing c1 shows that the choice goes by the last store and not by creation.
  store(jar, url, "new=1");
  EXPECT_EQ(jar.size(), CookieJar::kMaxPerDomain);
  std::string sent = line(jar, url);
  // The "=" in the search text keeps c10 to c19 from being taken for c1.
  EXPECT_EQ(sent.find("c1="), std::string::npos) << sent;
  EXPECT_NE(sent.find("c0=2"), std::string::npos) << sent;
  EXPECT_NE(sent.find("new=1"), std::string::npos) << sent;

  // An expired cookie goes before any live one, however recent.
  store(jar, url, "short=1; Max-Age=10");
  EXPECT_EQ(jar.size(), CookieJar::kMaxPerDomain);  // c2 made room
  // At this time short has been expired for 10 seconds. It goes although it was stored last, and
  // c3, by then the live cookie stored longest ago, survives; without the rule for expired cookies
  // c3 would be missing below.
  store(jar, url, "later=1", kNow + 20);
  sent = line(jar, url, kNow + 20);
  EXPECT_EQ(jar.size(), CookieJar::kMaxPerDomain);
  EXPECT_NE(sent.find("c3=1"), std::string::npos) << sent;
  EXPECT_NE(sent.find("later=1"), std::string::npos) << sent;

  // Other domains' cookies do not count against this one's.
  store(jar, "http://www.a.example/", "other=1");
  EXPECT_EQ(jar.size(), CookieJar::kMaxPerDomain + 1);
}

TEST(CookieJar, JarBoundDropsTheLeastRecentlyStored) {
  CookieJar jar;
  // One domain more than the jar can hold full: 3000 / 50 + 1 = 61. Each domain stops at its own
  // bound of 50, so only the jar's bound can cause a drop.
  const size_t domains = CookieJar::kMaxCookies / CookieJar::kMaxPerDomain + 1;
  for (size_t d = 0; d < domains; ++d)
    for (size_t i = 0; i < CookieJar::kMaxPerDomain; ++i)
      store(jar, "http://d" + std::to_string(d) + ".example/", "c" + std::to_string(i) + "=1");
  // 61 * 50 = 3050 stores leave 3000 cookies. The 50 dropped are the ones stored first, which are
  // exactly those of d0.
  EXPECT_EQ(jar.size(), CookieJar::kMaxCookies);
  EXPECT_EQ(line(jar, "http://d0.example/"), "");  // the first domain's all went
  const std::string last = line(jar, "http://d" + std::to_string(domains - 1) + ".example/");
  // The first nine characters are enough to show that the newest domain still has its first two
  // cookies, in the order they were created.
  EXPECT_EQ(last.substr(0, 9), "c0=1; c1=") << last;

  // An expired cookie goes before the one stored longest ago.
  store(jar, "http://short.example/", "short=1; Max-Age=10");  // d1's c0 makes room
  // The store comes 20 seconds on, when short is past its 10 seconds. The expired cookie belongs
  // to another domain than the new one, so the jar has to find it across all domains.
  store(jar, "http://late.example/", "late=1", kNow + 20);      // the expired one does
  EXPECT_EQ(jar.size(), CookieJar::kMaxCookies);
  // Starting at c1 shows that exactly one of d1's cookies went, for short. Had the late store also
  // taken the one stored longest ago, the line would start at c2.
  EXPECT_EQ(line(jar, "http://d1.example/", kNow + 20).substr(0, 9), "c1=1; c2=");
  EXPECT_EQ(line(jar, "http://late.example/", kNow + 20), "late=1");
}

TEST(CookieJar, CookieLineCarriesWholeCookiesUpToItsBound) {
  CookieJar jar;
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    // Each cookie is 5 + 3995 = 4000 bytes, under the bound for a single cookie, so the jar keeps
    // all five and only the line's bound is tested.
    const std::string cookie = "big" + std::to_string(i) + "=" + std::string(3995, 'v');
    store(jar, "http://a.example/", cookie);
    // Four cookies and three separators make 16006 bytes of the 16384 allowed. The fifth would
    // need 4002 more and is left out whole.
    if (i < 4) expected += (expected.empty() ? "" : "; ") + cookie;
  }
  store(jar, "http://a.example/", "small=1");  // fits behind the four that fit
  const std::string sent = line(jar, "http://a.example/");
  // The line ends at 16006 + 2 + 7 = 16015 bytes. A cookie that does not fit is therefore skipped,
  // and shorter ones after it are still tried.
  EXPECT_EQ(sent, expected + "; small=1");
  EXPECT_LE(sent.size(), CookieJar::kMaxLineBytes);
}

}  // namespace
