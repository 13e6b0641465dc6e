#include "base/redirects_text.h"

#include <algorithm>

#include "base/errors.h"
#include "base/text_utils.h"

int redirectCountOf(std::string_view redirects) {
  const std::string count = TextBefore(" ", redirects, 1);
  const auto value = parseInteger(count);
  if (!value) throw Error("'" + count + "' is not a valid integer value");
  return *value;
}

int redirectDigitsValue(std::string_view redirects) {
  const std::string digits = DigitsOnly(redirects);
  const auto value = parseInteger(digits);
  if (!value) throw Error("'" + digits + "' is not a valid integer value");
  return *value;
}

int leadingRedirectCount(std::string_view redirects) {
  constexpr int kMost = 1000000;
  int count = 0;
  for (const char c : redirects) {
    if (c < '0' || c > '9') break;
    count = std::min(count * 10 + (c - '0'), kMost);
  }
  return count;
}

bool redirectsLoop(std::string_view redirects) { return redirects.find("Loop") != std::string_view::npos; }

int redirectDigitsOrZero(std::string_view redirects) { return parseInteger(DigitsOnly(redirects)).value_or(0); }

std::string redirectsAfterHop(std::string_view redirects, const std::function<bool()>& chainRepeatsUrl) {
  const std::string suffix = TextAfter(" ", redirects, 1);
  const int count = parseInteger(DigitsOnly(TextBefore(" ", redirects, 1))).value_or(0);
  std::string text = std::to_string(count + 1) + " " + suffix;
  if (suffix.empty() && chainRepeatsUrl()) text += " Loop";
  return text;
}
