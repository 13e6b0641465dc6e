// Location: turning a response's Location header line into the absolute URL
// of the next redirect hop. Relative references are resolved against the
// request's URL on the byte strings, nothing re-encoded or re-cased, so the
// scheme, host and port of the request are kept exactly as they were written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The reference resolved against base by the strict algorithm of RFC 3986
// section 5.2 (a reference with its own scheme keeps it, "http:g" included).
std::string resolveReference(std::string_view base, std::string_view reference);

// A Location value as the next hop's URL: a value that begins with a scheme
// is taken unchanged, any other is resolved against the request's URL.
std::string resolveLocation(std::string_view requestUrl, std::string_view value);

// The value of a "Location:" header line (field name matched ignoring case),
// trimmed of blanks and control characters; nothing for any other line,
// "Content-Location" included.
std::optional<std::string> locationValue(std::string_view line);
