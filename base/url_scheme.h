// The scheme at the start of a URL or reference: a letter followed by
// letters, digits, "+", "-" or ".", ended by ":". The one test of "has a
// scheme" for Location values and for the HTTP client's URL parts.
#pragma once

#include <optional>
#include <string_view>

// The scheme of text as written (without the ":"); nothing when text does
// not begin with one ("/login?next=https://x/" and "1http:" have none).
std::optional<std::string_view> urlScheme(std::string_view text);
