// Access to the key files the "signer_keys" fixture makes, and comparisons of
// what the signer read from them with the PEM originals.
#ifndef TARV_SIGNER_TEST_KEYS_H
#define TARV_SIGNER_TEST_KEYS_H

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cert_kit.h"

namespace signer_test {

constexpr char kPassword[] = "merchant-pass";
constexpr char kLatin1Password[] = "caf\xe9";

inline std::string keyFile(const std::string& name) {
  return std::string(TARV_TEST_BINARY_DIR) + "/keys/" + name;
}

// DER of a PEM certificate file; empty when it cannot be read.
inline std::vector<unsigned char> certificateDer(const std::string& name) {
  std::vector<unsigned char> der;
  std::FILE* file = std::fopen(keyFile(name).c_str(), "r");
  if (file == nullptr) return der;
  X509* x509 = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (x509 == nullptr) return der;
  unsigned char* out = nullptr;
  int len = i2d_X509(x509, &out);
  if (len > 0) der.assign(out, out + len);
  OPENSSL_free(out);
  X509_free(x509);
  return der;
}

// True when the DER PKCS#8 item holds an RSA key equal to the PEM key file.
inline bool keyItemMatches(const ITEM& item, const std::string& pem_name) {
  const unsigned char* pos = item.data;
  PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &pos, item.len);
  if (p8 == nullptr) return false;
  const ASN1_OBJECT* algorithm = nullptr;
  PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, p8);
  bool rsa = OBJ_obj2nid(algorithm) == NID_rsaEncryption;
  EVP_PKEY* read = EVP_PKCS82PKEY(p8);
  PKCS8_PRIV_KEY_INFO_free(p8);
  std::FILE* file = std::fopen(keyFile(pem_name).c_str(), "r");
  EVP_PKEY* expected = file != nullptr ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
  if (file != nullptr) std::fclose(file);
  bool equal = read != nullptr && expected != nullptr && EVP_PKEY_eq(read, expected) == 1;
  EVP_PKEY_free(read);
  EVP_PKEY_free(expected);
  return rsa && equal;
}

inline std::vector<unsigned char> bytesOf(const ITEM& item) {
  if (item.data == nullptr) return {};
  return std::vector<unsigned char>(item.data, item.data + item.len);
}

}  // namespace signer_test

#endif
