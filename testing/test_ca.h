// TestCa: certificates made at test time for the TLS fixture servers: a CA that
// a client can be told to trust, server identities it signs for "localhost" and
// 127.0.0.1, and a self-signed identity that no client trusts.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <string>

// A certificate with its private key, ready for a server socket.
struct ServerIdentity {
  QSslCertificate certificate;
  QSslKey key;
};

class TestCa {
 public:
  // Makes a fresh CA key and certificate (EC P-256, SHA-256, valid for 30 days).
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA's certificate: what a client adds to its trusted authorities.
  const QSslCertificate& certificate() const { return m_certificate; }
  // A server certificate signed by this CA, for commonName with the subject
  // alternative names given (OpenSSL's form), by default localhost and
  // 127.0.0.1; an expired one ran out a day ago.
  ServerIdentity issueServerIdentity(const std::string& commonName = "localhost",
                                     const std::string& altNames = "DNS:localhost,IP:127.0.0.1",
                                     bool expired = false) const;

 private:
  struct Keys;  // the CA's OpenSSL key and certificate
  Keys* m_keys;
  QSslCertificate m_certificate;
};

// A certificate for "localhost" and 127.0.0.1 signed by its own key: a server
// presenting it must fail every verifying client.
ServerIdentity selfSignedIdentity();
