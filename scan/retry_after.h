// Retry-After: how long a server that answered 429 or 503 asks us to wait
// before the same request is sent again. The value is a number of seconds or
// an HTTP date (the IMF-fixdate and, as RFC 9110 section 5.6.7 has
// recipients accept, the obsolete RFC 850 and asctime forms), read against
// the caller's "now", so tests need no clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The longest wait honoured, in seconds; a longer one is cut to it.
inline constexpr int kMaxRetryAfterSeconds = 60;

// The wait a Retry-After value asks for, in whole seconds from nowUnixSeconds
// (seconds since 1970 UTC): delta-seconds as given, a date as the time until
// it, both cut to kMaxRetryAfterSeconds; a
// negative number or a date already past is 0. Nothing for a value of
// neither form.
std::optional<int> retryAfterSeconds(std::string_view value, std::int64_t nowUnixSeconds);
