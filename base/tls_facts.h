// TlsFacts: what an https connection's handshake tells about its server (the
// protocol version and cipher suite it chose, its certificate's issuer and
// end of validity, whether it stapled an OCSP answer), and the facts a result
// row keeps of them, with the certificate's days left at the row's time.
#pragma once

#include <cstdint>
#include <string>

struct TlsFacts {
  std::string protocol;  // "TLSv1.3", as OpenSSL names the version
  std::string cipher;    // "TLS_AES_256_GCM_SHA384", OpenSSL's name of the suite
  // The leaf certificate's issuer on one line in RFC 2253's form (most
  // specific name first: "CN=R3,O=Let's Encrypt,C=US"); control characters
  // escaped as \XX, UTF-8 kept.
  std::string issuer;
  std::int64_t notAfterUnix = 0;  // the leaf's notAfter, seconds since 1970 UTC
  bool ocspStapled = false;       // the server stapled an OCSP answer to the handshake

  bool operator==(const TlsFacts&) const = default;
};

// A row's facts: its connection's, and the whole days the certificate had
// left when the row was recorded (negative once it has run out).
struct RowTlsFacts {
  TlsFacts facts;
  std::int64_t daysLeft = 0;

  bool operator==(const RowTlsFacts&) const = default;
};

// Whole days from atUnix to notAfterUnix, rounded down: 0 on the last day,
// -1 on the day after it ran out.
std::int64_t daysLeftAt(std::int64_t notAfterUnix, std::int64_t atUnix);

// The not-after time as the outputs show it: "2027-01-31 23:59:59" (UTC).
std::string formatNotAfter(std::int64_t notAfterUnix);
