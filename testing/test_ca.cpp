/*
 * Builds X.509 certificates with OpenSSL and hands them to Qt as PEM text. makeCertificate()
 * serves root CAs, intermediates, server certificates and the self-signed identity; its arguments
 * decide who signs and which extensions go in. A TestCa keeps its OpenSSL key and certificate
 * while it lives, because issuing needs them, so it must exist when an intermediate is made from
 * it. Issued identities hold Qt objects, and the OpenSSL originals are freed after the conversion.
 */
#include "testing/test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key generation");
  return key;
}

// The context gives OpenSSL both certificates, from which it works out values such as "hash" (from
// the subject's public key) and "keyid" (from the issuer's key identifier). The public key must
// therefore be set before this is called. X509_add_ext() stores a copy, so the extension is freed
// here.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for subjectKey named commonName (and altNames, for a server),
// issued by issuer (itself when null) and signed with issuerKey.
X509* makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer,
                      EVP_PKEY* issuerKey, bool isCa, const ServerCertificate& description = {}) {
  const bool expired = description.expired;
  X509* certificate = X509_new();
  check(certificate != nullptr, "X509_new");
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(certificate, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the DER integer needs no leading zero byte: a first byte of 0xff
  // becomes 0x7f and the serial stays within 16 bytes.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
  BN_free(number);
  // Starting an hour back tolerates a clock that is slightly behind. An expired certificate ran
  // from 60 days ago to one day ago, so its period is still well ordered, and validSeconds is
  // ignored for it.
  X509_gmtime_adj(X509_getm_notBefore(certificate), expired ? -60L * 24 * 3600 : -3600);
  const long validFor = description.validSeconds ? description.validSeconds : 30L * 24 * 3600;
  X509_gmtime_adj(X509_getm_notAfter(certificate), expired ? -24L * 3600 : validFor);
  X509_set_pubkey(certificate, subjectKey);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Trelvo tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                             0);
  // A self-signed certificate is its own signer, so its subject name must be complete before it is
  // copied as the issuer name.
  X509* signer = issuer ? issuer : certificate;
  X509_set_issuer_name(certificate, X509_get_subject_name(signer));
  // Comes first because the authority identifier below is taken from the signer's subject
  // identifier, and the signer may be this very certificate.
  addExtension(certificate, signer, NID_subject_key_identifier, "hash");
  if (isCa) {
    if (issuer) addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    if (!description.altNames.empty())
      addExtension(certificate, signer, NID_subject_alt_name, description.altNames.c_str());
    if (description.mustStaple) addExtension(certificate, signer, NID_tlsfeature, "status_request");
  }
  // The signature covers all the fields and extensions, so nothing may change after it.
  // X509_sign() returns the signature's size, or 0 on failure.
  check(X509_sign(certificate, issuerKey, EVP_sha256()) > 0, "signing");
  return certificate;
}

// Takes over the BIO and frees it. The data belongs to the BIO, so it is copied into the byte
// array first.
QByteArray bioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  QByteArray text(data, static_cast<qsizetype>(size));
  BIO_free(bio);
  return text;
}

QSslCertificate toQt(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  return QSslCertificate(bioText(bio), QSsl::Pem);
}

QSslKey toQt(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return QSslKey(bioText(bio), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
}

}  // namespace

struct TestCa::Keys {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

TestCa::TestCa(const TestCa* issuer) : m_keys(new Keys) {
  m_keys->key = newKey();
  if (issuer) {
    m_keys->certificate = makeCertificate(m_keys->key, "Trelvo Test Intermediate CA", issuer->m_keys->certificate,
                                          issuer->m_keys->key, true);
    m_certificate = toQt(m_keys->certificate);
    // Each intermediate goes before its issuer's chain, and a root's chain is empty. With A under
    // a root and B under A, A has {A} and B has {B, A}; the root itself is not sent.
    m_chain = QList<QSslCertificate>{m_certificate} + issuer->m_chain;
  } else {
    m_keys->certificate = makeCertificate(m_keys->key, "Trelvo Test CA", nullptr, m_keys->key, true);
    m_certificate = toQt(m_keys->certificate);
  }
}

QSslKey TestCa::key() const { return toQt(m_keys->key); }

TestCa::~TestCa() {
  X509_free(m_keys->certificate);
  EVP_PKEY_free(m_keys->key);
  delete m_keys;
}

ServerIdentity TestCa::issueServerIdentity(const std::string& commonName, const std::string& altNames,
                                           bool expired) const {
  ServerCertificate description;
  description.commonName = commonName;
  description.altNames = altNames;
  description.expired = expired;
  return issue(description);
}

ServerIdentity TestCa::issue(const ServerCertificate& description) const {
  EVP_PKEY* key = newKey();
  X509* certificate =
      makeCertificate(key, description.commonName, m_keys->certificate, m_keys->key, false, description);
  ServerIdentity identity{toQt(certificate), toQt(key), m_chain};
  X509_free(certificate);
  EVP_PKEY_free(key);
  return identity;
}

ServerIdentity selfSignedIdentity() {
  EVP_PKEY* key = newKey();
  // A null issuer with isCa false gives a server certificate that names itself as issuer and
  // carries CA:FALSE.
  X509* certificate = makeCertificate(key, "localhost", nullptr, key, false);
  ServerIdentity identity{toQt(certificate), toQt(key), {}};
  X509_free(certificate);
  EVP_PKEY_free(key);
  return identity;
}
