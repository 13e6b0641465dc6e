/*
 * Runs urlScheme over a table of texts, expecting the leading scheme with its case kept, or
 * nullopt where the text does not start with one.
 */
#include "base/url_scheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

TEST(UrlScheme, OnlyALeadingSchemeCounts) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> scheme;
  } cases[] = {
      {"http://a/", "http"},
      {"HTTPS://a/", "HTTPS"},
      {"mailto:x", "mailto"},
      {"a+b-c.d9:x", "a+b-c.d9"},
      {"http:", "http"},
      {"/login?next=https://x.example/", std::nullopt},
      {"1http://a/", std::nullopt},
      {"://a", std::nullopt},
      {"ht tp://a", std::nullopt},
      {"http", std::nullopt},
      {"", std::nullopt},
  };
  // The streamed text names the failing row, and EXPECT_EQ lets the rows after it still run.
  for (const auto& c : cases) EXPECT_EQ(urlScheme(c.text), c.scheme) << c.text;
}

}  // namespace
