// TestCa: certificates made at test time for the TLS fixture servers: a CA that
// a client can be told to trust (or an intermediate CA under one), server
// identities it signs for "localhost" and 127.0.0.1 or as a test asks, and a
// self-signed identity that no client trusts.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <string>

// A certificate with its private key, ready for a server socket, and the
// intermediate CAs a server sends with it.
struct ServerIdentity {
  QSslCertificate certificate;
  QSslKey key;
  QList<QSslCertificate> chain;
};

// What a server certificate says.
struct ServerCertificate {
  std::string commonName = "localhost";
  std::string altNames = "DNS:localhost,IP:127.0.0.1";  // OpenSSL's form; empty: no subjectAltName
  bool expired = false;      // ran out a day ago
  bool mustStaple = false;   // its TLS feature extension demands a stapled OCSP answer
  long validSeconds = 0;     // when not 0 (and not expired): its notAfter is this far from now
};

class TestCa {
 public:
  // Makes a fresh CA key and certificate (EC P-256, SHA-256, valid for 30
  // days), self-signed, or an intermediate CA signed by issuer.
  explicit TestCa(const TestCa* issuer = nullptr);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA's certificate: what a client adds to its trusted authorities.
  const QSslCertificate& certificate() const { return m_certificate; }
  // Its private key, for tools that sign as the CA (an OCSP answer).
  QSslKey key() const;
  // A server certificate signed by this CA, for commonName with the subject
  // alternative names given (OpenSSL's form), by default localhost and
  // 127.0.0.1; an expired one ran out a day ago.
  ServerIdentity issueServerIdentity(const std::string& commonName = "localhost",
                                     const std::string& altNames = "DNS:localhost,IP:127.0.0.1",
                                     bool expired = false) const;
  // The same, as described; an intermediate CA puts itself in the chain.
  ServerIdentity issue(const ServerCertificate& description) const;

 private:
  struct Keys;  // the CA's OpenSSL key and certificate
  Keys* m_keys;
  QSslCertificate m_certificate;
  QList<QSslCertificate> m_chain;  // the intermediates from this CA up, itself first
};

// A certificate for "localhost" and 127.0.0.1 signed by its own key: a server
// presenting it must fail every verifying client.
ServerIdentity selfSignedIdentity();
