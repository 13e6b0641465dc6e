#include "net/tls_facts.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>

#include "net/ssl_context.h"

namespace {

// The name on one line in RFC 2253's form; control characters escaped, but
// UTF-8 left as it is, so a name in another script stays readable.
std::string oneLine(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, size > 0 ? static_cast<size_t>(size) : 0);
  BIO_free(bio);
  return text;
}

}  // namespace

TlsFacts readTlsFacts(SSL* ssl) {
  TlsFacts facts;
  facts.protocol = SSL_get_version(ssl);
  if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl)) facts.cipher = SSL_CIPHER_get_name(cipher);
  // A resumed session keeps the certificate it was made with.
  if (const X509* leaf = SSL_get0_peer_certificate(ssl)) {
    facts.issuer = oneLine(X509_get_issuer_name(leaf));
    std::tm end{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(leaf), &end) == 1) facts.notAfterUnix = timegm(&end);
  }
  facts.ocspStapled = SslContext::ocspStapled(ssl);
  return facts;
}
