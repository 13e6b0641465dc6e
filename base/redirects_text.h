// The "Redirects" text of a chain's origin row, the one home for reading and
// writing it: "0", "2 " or "3  Loop" as a scan writes it (the count, a blank,
// and " Loop" when the chain repeats a URL). A report may hold any text
// there; each reading below says what it makes of a damaged one, since the
// filter and the report's totals must fail where the user can see it, while
// the charts and the HTML report count what they can.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The text a chain's origin row has before any hop: "0".
inline constexpr const char* kNoRedirects = "0";

// The count as the filter and the sort read it ("3  Loop" is 3): the
// decimal number before the first blank, the whole text when it has none.
// Throws Error "'%s' is not a valid integer value" when that is no number.
int redirectCountOf(std::string_view redirects);

// The count as an opened report's totals read it: all the text's digits
// taken together ("1a2" is 12), as a 32-bit decimal. Throws Error
// "'<digits>' is not a valid integer value" when there is no digit (the
// placeholder empty) or too many.
int redirectDigitsValue(std::string_view redirects);
// The same, 0 where it would throw.
int redirectDigitsOrZero(std::string_view redirects);

// The count the text begins with, 0 when it begins with no digit; at most
// 1000000 (a forged report's long digit string counts as that many).
int leadingRedirectCount(std::string_view redirects);

// Whether the chain repeats a URL: the text holds "Loop".
bool redirectsLoop(std::string_view redirects);

// The text after one more hop: the count before the first blank (its digits;
// none count as 0) plus one, a blank, and what followed the first blank
// (" Loop" stays). When nothing followed it, chainRepeatsUrl() is asked, and
// " Loop" added when it says so.
std::string redirectsAfterHop(std::string_view redirects, const std::function<bool()>& chainRepeatsUrl);
