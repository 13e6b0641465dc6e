// Reading the TLS facts of a connection once its handshake has completed:
// protocol version, cipher suite, the leaf certificate's issuer and end of
// validity, and whether the server stapled an OCSP answer (see TlsFacts).
#pragma once

#include "base/tls_facts.h"

typedef struct ssl_st SSL;  // OpenSSL's

// The facts of a connection whose handshake has completed. A resumed session
// gives the certificate it was made with; its stapled answer is the one
// the full handshake brought, as SslContext keeps it for the host.
TlsFacts readTlsFacts(SSL* ssl);
