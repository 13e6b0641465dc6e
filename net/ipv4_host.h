// Ipv4Host: the numeric forms a URL's host may give an IPv4 address in, read
// as the WHATWG URL standard reads them ("2130706433", "0x7f.1", "0177.0.0.1",
// "127.1", "127.0.0.1."), so that such a host is connected to, checked against
// the certificate's IP entries and named on the Host line as the address it is.
#pragma once

#include <optional>
#include <string>

// The dotted-decimal form of host when it is a numeric IPv4 form; nothing when
// it is not one (it is then a name: "256.1.1.1.1", "1.2.3.4.5", "0xg").
// One to four parts split by dots (one empty last part, a trailing dot, is
// dropped), each decimal, octal with a leading 0 or hexadecimal after 0x; each
// part but the last is one byte, the last fills the remaining bytes.
std::optional<std::string> canonicalIpv4(const std::string& host);
