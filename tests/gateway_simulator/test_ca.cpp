// Key pairs are P-256 EC keys: made in microseconds, so every simulator start
// has its own CA without slowing the tests down.
#include "test_ca.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>


namespace simulator {

namespace {

// One week from signing; notBefore is set an hour in the past so that a clock running slightly
// behind still sees the certificate as valid.
constexpr long VALIDITY_SECONDS = 7L * 24 * 3600;

// EVP_EC_gen returns null on failure, which make_server_identity checks for both keys.
PkeyPtr new_key() { return PkeyPtr(EVP_EC_gen("P-256")); }

bool set_name(X509* cert, const char* common_name) {
  X509_NAME* name = X509_get_subject_name(cert);
  return X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                    0) == 1;
}

bool set_random_serial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7F;  // a positive serial number
  // The bytes are read as a big-endian number written straight into the certificate's serial
  // field; BN_free accepts the null left by a failed conversion.
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  bool ok = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return ok;
}

bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Linking issuer and subject lets "hash" compute the subject key identifier and "keyid" copy the
  // issuer's one, which is why the CA gets a subject key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  bool ok = extension != nullptr && X509_add_ext(cert, extension, -1) == 1;
  // X509_add_ext stores a copy, so this extension is freed whether or not it was added.
  X509_EXTENSION_free(extension);
  return ok;
}

// A certificate for `key` named `common_name`, issued by `issuer` (itself
// when null) and signed with `issuer_key`.
X509Ptr new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                        EVP_PKEY* issuer_key, bool is_ca) {
  // Version value 2 means X.509 v3, because the field counts from zero; v3 is required for the
  // extensions below.
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !set_random_serial(cert.get()) ||
      !set_name(cert.get(), common_name) ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), VALIDITY_SECONDS) == nullptr ||
      X509_set_pubkey(cert.get(), key) != 1)
    return nullptr;
  // For the CA issuer is null, so the certificate names itself as issuer and make_server_identity
  // passes the CA key as issuer_key.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;
  bool extensions_ok =
      is_ca ? add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                  add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash")
            : add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                  add_extension(cert.get(), signer, NID_subject_alt_name,
                                "IP:127.0.0.1,DNS:localhost") &&
                  add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
                  add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  // Signing comes last because any change to the certificate after it would invalidate the
  // signature.
  if (!extensions_ok || X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

}  // namespace

ServerIdentity make_server_identity() {
  ServerIdentity identity;
  PkeyPtr ca_key = new_key();
  PkeyPtr server_key = new_key();
  // Nothing is moved into identity until every step succeeds, so on any failure all three pointers
  // stay empty and testing one is enough.
  if (!ca_key || !server_key) return identity;
  X509Ptr ca = new_certificate(ca_key.get(), "Gateway Simulator Test CA", nullptr, ca_key.get(), true);
  if (!ca) return identity;
  X509Ptr server =
      new_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
  if (!server) return identity;
  identity.ca_certificate = std::move(ca);
  identity.server_certificate = std::move(server);
  identity.server_key = std::move(server_key);
  return identity;
}

std::string certificate_pem(const X509* certificate) {
  BIO* memory = BIO_new(BIO_s_mem());
  if (memory == nullptr) return "";
  std::string pem;
  if (PEM_write_bio_X509(memory, certificate) == 1) {
    char* data = nullptr;
    // data points into the BIO's own buffer, so it is copied into pem before BIO_free releases it.
    long length = BIO_get_mem_data(memory, &data);
    if (length > 0) pem.assign(data, static_cast<size_t>(length));
  }
  BIO_free(memory);
  return pem;
}

}  // namespace simulator
