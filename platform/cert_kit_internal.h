/*
 * Inner structures of the certificate library (cert_kit.h), shared by its
 * source files only.
 */
#ifndef TARV_CERT_KIT_INTERNAL_H
#define TARV_CERT_KIT_INTERNAL_H

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cert_kit_openssl.h"

using Bytes = std::vector<unsigned char>;

/* Owns an OpenSSL object from the moment it exists, so that it is freed
 * however the scope is left, also when an allocation in between throws.
 * The free functions of key objects cleanse their key material. */
template <typename T, void (*Free)(T*)>
struct OpenSslFree {
  void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree<T, Free>>;

using Pkcs8Ptr = OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using PkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;

/* A DER encoding that OpenSSL allocated (i2d_...): freed, and wiped first
 * when it holds a secret, however the scope is left. */
struct OpenSslDer {
  unsigned char* data = nullptr;
  int len = 0;
  bool secret = false;
  explicit OpenSslDer(bool holds_secret) : secret(holds_secret) {}
  OpenSslDer(const OpenSslDer&) = delete;
  OpenSslDer& operator=(const OpenSslDer&) = delete;
  ~OpenSslDer() {
    if (secret && data != nullptr && len > 0)
      OPENSSL_clear_free(data, static_cast<size_t>(len));
    else
      OPENSSL_free(data);
  }
};

/* One registered service provider; the table row gives type and name. */
struct CertProvider {
  int type = 0;
  std::string name;
  virtual ~CertProvider() = default;
};

/* Cryptography: the OpenSSL library context every operation fetches from. */
struct CryptoProvider : CertProvider {
  OSSL_LIB_CTX* libctx = nullptr; /* the layer's shared context, not owned */
};

/* File access: reads whole files. */
struct FileIoProvider : CertProvider {
  /* 0, or CERTKIT_E_IO when the file cannot be opened or read. */
  int readFile(const char* path, Bytes& contents) const;
};

/* Modulus and exponent of an RSA key, big-endian without leading zeros. */
struct RsaNumbers {
  Bytes modulus;
  Bytes exponent;
  bool operator==(const RsaNumbers& other) const {
    return modulus == other.modulus && exponent == other.exponent;
  }
};

/* A stored certificate with its DER encoding. RSA certificates are paired
 * with keys by their numbers; any other is decoded for a full comparison. */
struct CertRecord {
  Bytes der;
  bool rsa = false;
  RsaNumbers numbers;
  X509* x509 = nullptr; /* only for certificates without an RSA key */
  CertRecord() = default;
  CertRecord(const CertRecord&) = delete;
  CertRecord& operator=(const CertRecord&) = delete;
  ~CertRecord() { X509_free(x509); }
};

/* A stored private key: its DER PKCS#8 PrivateKeyInfo, and for an RSA key
 * its public numbers; any other key is decoded for a full comparison. */
struct KeyRecord {
  Bytes pkcs8;
  bool rsa = false;
  RsaNumbers numbers;
  EVP_PKEY* pkey = nullptr; /* only for keys that are not RSA keys */
  KeyRecord() = default;
  KeyRecord(const KeyRecord&) = delete;
  KeyRecord& operator=(const KeyRecord&) = delete;
  ~KeyRecord() {
    OPENSSL_cleanse(pkcs8.data(), pkcs8.size()); /* private key bytes */
    EVP_PKEY_free(pkey);
  }
};

struct CrlRecord {
  X509_CRL* crl = nullptr;
  CrlRecord() = default;
  CrlRecord(const CrlRecord&) = delete;
  CrlRecord& operator=(const CrlRecord&) = delete;
  ~CrlRecord() { X509_CRL_free(crl); }
};

/* The in-memory database: everything imported, each kind in file order. */
struct MemoryDatabase : CertProvider {
  std::vector<std::shared_ptr<const CertRecord>> certificates;
  std::vector<std::shared_ptr<const CrlRecord>> crls;
  std::vector<std::shared_ptr<const KeyRecord>> keys;
};

struct CertLibContext {
  std::vector<std::unique_ptr<CertProvider>> providers;
};

struct CertService {
  CertProvider* provider = nullptr; /* owned by the context */
};

struct CertListObject {
  struct Entry {
    void* value;
    void (*destroy)(void*);
  };
  std::vector<Entry> entries;
};

struct CertDbIterator {
  const MemoryDatabase* database = nullptr;
  size_t next = 0;
};

struct CertObject {
  std::shared_ptr<const CertRecord> record;
};

struct KeyObject {
  std::shared_ptr<const KeyRecord> record;
  EVP_PKEY* pkey = nullptr; /* owned; decoded when first asked for */
  ITEM info{nullptr, 0};    /* view of record->pkcs8 handed out by B_GetKeyInfo */
  KeyObject() = default;
  KeyObject(const KeyObject&) = delete;
  KeyObject& operator=(const KeyObject&) = delete;
  ~KeyObject() { EVP_PKEY_free(pkey); }
};

/* The first provider of the context with that type and dynamic class. */
template <typename Provider>
Provider* findProvider(CertLibContext* ctx, int type) {
  if (ctx == nullptr) return nullptr;
  for (auto& provider : ctx->providers)
    if (provider->type == type)
      if (auto* found = dynamic_cast<Provider*>(provider.get())) return found;
  return nullptr;
}

/* DER readers (cert_kit_der.cpp). */
/* The certificate's DER inside an X.509 certificate bag. */
bool certificateDerOfBag(const PKCS12_SAFEBAG* bag, Bytes& der);
/* The RSA numbers of a certificate's subject key; false for other keys. */
bool rsaNumbersOfCertificate(const Bytes& der, RsaNumbers& numbers);
/* The RSA numbers of a PrivateKeyInfo; false for other keys. */
bool rsaNumbersOfPrivateKey(const PKCS8_PRIV_KEY_INFO* p8, RsaNumbers& numbers);

/* Decodes DER PKCS#8 of an RSA key with the decoder for exactly that form;
 * null when it is not one. */
EVP_PKEY* decodeRsaPrivateKeyInfo(const unsigned char* der, size_t len, OSSL_LIB_CTX* libctx);

/* The database behind a bound service, or null. */
MemoryDatabase* boundDatabase(SERVICE service);

/* Runs the body of an API function, turning any exception into a code. */
template <typename Body>
int guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return CERTKIT_E_ALLOC;
  } catch (...) {
    return CERTKIT_E_CRYPTO;
  }
}

#endif
