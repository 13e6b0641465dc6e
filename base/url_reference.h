// UrlReference: turning a Location value (or an expected final URL) into the
// absolute URL it names. Relative references are resolved against the
// request's URL on the byte strings, nothing re-encoded or re-cased, so the
// scheme, host and port of the request are kept exactly as they were written.
#pragma once

#include <string>
#include <string_view>

// The reference resolved against base by the strict algorithm of RFC 3986
// section 5.2 (a reference with its own scheme keeps it, "http:g" included).
std::string resolveReference(std::string_view base, std::string_view reference);

// A Location value as the next hop's URL: a value that begins with a scheme
// is taken unchanged, any other is resolved against the request's URL.
std::string resolveLocation(std::string_view requestUrl, std::string_view value);
