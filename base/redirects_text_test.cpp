#include "base/redirects_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"

namespace {

// Every reading of one text side by side: where the scan's own texts agree,
// and what each makes of a damaged one from a report.
TEST(RedirectsText, EachReadingOfWrittenAndDamagedTexts) {
  constexpr int kThrows = -1;
  const auto orThrows = [](auto read, const std::string& text) {
    try {
      return read(text);
    } catch (const Error&) {
      return kThrows;
    }
  };
  const struct {
    std::string text;
    int filterCount;  // redirectCountOf
    int digits;       // redirectDigitsValue
    int leading;      // leadingRedirectCount
    bool loop;
    std::string afterHop;
  } cases[] = {
      {"0", 0, 0, 0, false, "1 "},
      {"2 ", 2, 2, 2, false, "3 "},
      {"3  Loop", 3, 3, 3, true, "4  Loop"},
      {"12", 12, 12, 12, false, "13 "},
      {"1a2", kThrows, 12, 1, false, "13 "},
      {"", kThrows, kThrows, 0, false, "1 "},
      {"x Loop", kThrows, kThrows, 0, true, "1 Loop"},
      {"99999999999", kThrows, kThrows, 1000000, false, "1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(orThrows([](const std::string& t) { return redirectCountOf(t); }, c.text), c.filterCount);
    EXPECT_EQ(orThrows([](const std::string& t) { return redirectDigitsValue(t); }, c.text), c.digits);
    EXPECT_EQ(redirectDigitsOrZero(c.text), c.digits == kThrows ? 0 : c.digits);
    EXPECT_EQ(leadingRedirectCount(c.text), c.leading);
    EXPECT_EQ(redirectsLoop(c.text), c.loop);
    EXPECT_EQ(redirectsAfterHop(c.text, [] { return false; }), c.afterHop);
  }
}

TEST(RedirectsText, ALoopIsMarkedOnceAndOnlyAskedForWhenUnmarked) {
  int asked = 0;
  const auto repeats = [&] {
    ++asked;
    return true;
  };
  EXPECT_EQ(redirectsAfterHop(kNoRedirects, repeats), "1  Loop");
  EXPECT_EQ(redirectsAfterHop("1  Loop", repeats), "2  Loop");
  EXPECT_EQ(asked, 1);
}

}  // namespace
