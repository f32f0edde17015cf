// PKCS#12 import into the memory database.
//
// The password arrives as a big-endian BMPString with its terminator, and it
// must be used exactly as given. OpenSSL takes char passwords and converts
// them itself: for the integrity MAC and the PKCS#12 PBE ciphers it decodes
// them as UTF-8 into a BMPString (falling back to one code unit per byte
// when they are not valid UTF-8), while PBES2 (PBKDF2) uses the char bytes
// as they are. So the BMPString is handed over as the UTF-8 text of its code
// units for the MAC and PKCS#12 PBE, which OpenSSL turns back into exactly
// these code units, and as one byte per code unit for PBES2, which are the
// bytes the file's maker encrypted with.
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

#include "cert_kit_internal.h"

namespace {

void freeSafeBags(STACK_OF(PKCS12_SAFEBAG) * bags) {
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
void freeSafes(STACK_OF(PKCS7) * safes) { sk_PKCS7_pop_free(safes, PKCS7_free); }

// Decrypted bags hold private keys; freeing a bag cleanses its key.
using SafeBagsPtr = OpenSslPtr<STACK_OF(PKCS12_SAFEBAG), freeSafeBags>;
using SafesPtr = OpenSslPtr<STACK_OF(PKCS7), freeSafes>;
using Pkcs12Ptr = OpenSslPtr<PKCS12, PKCS12_free>;

// Both forms are wiped when the import is over; they are reserved up front so
// that growing them leaves no copy behind in freed memory.
struct Password {
  bool given = false;
  std::string utf8;    // MAC and PKCS#12 PBE
  std::string octets;  // PBES2
  ~Password() {
    OPENSSL_cleanse(utf8.data(), utf8.size());
    OPENSSL_cleanse(octets.data(), octets.size());
  }
};

void appendUtf8(std::string& text, unsigned int unit) {
  if (unit < 0x80) {
    text += static_cast<char>(unit);
  } else if (unit < 0x800) {
    text += static_cast<char>(0xC0 | (unit >> 6));
    text += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (unit >> 12));
    text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

// Splits the BMPString into its code units, without the terminator.
Password passwordFromBmp(const ITEM* bmp) {
  Password password;
  if (bmp == nullptr || bmp->data == nullptr || bmp->len == 0) return password;
  password.given = true;
  unsigned int units = bmp->len / 2;
  if (units > 0 && bmp->data[2 * units - 2] == 0 && bmp->data[2 * units - 1] == 0) --units;
  password.utf8.reserve(3 * units);
  password.octets.reserve(3 * units);
  for (unsigned int i = 0; i < units; ++i) {
    unsigned int unit = (bmp->data[2 * i] << 8) | bmp->data[2 * i + 1];
    appendUtf8(password.utf8, unit);
    if (unit < 0x100)
      password.octets += static_cast<char>(unit);
    else
      appendUtf8(password.octets, unit);
  }
  return password;
}

// The char password OpenSSL needs for a cipher of this algorithm.
std::pair<const char*, int> passwordFor(const Password& password, const X509_ALGOR* algorithm) {
  if (!password.given) return {nullptr, 0};
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  const std::string& text = OBJ_obj2nid(oid) == NID_pbes2 ? password.octets : password.utf8;
  return {text.c_str(), static_cast<int>(text.size())};
}

// What one import collects before it is added to the database.
struct Imported {
  std::vector<std::shared_ptr<const CertRecord>> certificates;
  std::vector<std::shared_ptr<const CrlRecord>> crls;
  std::vector<std::shared_ptr<const KeyRecord>> keys;
};

struct Importer {
  OSSL_LIB_CTX* libctx;
  const Password& password;
  Imported& imported;

  // Keeps the PrivateKeyInfo as it is; an RSA key is paired by its numbers
  // and decoded only when it is used, any other key is decoded now.
  int addKey(const PKCS8_PRIV_KEY_INFO* p8) {
    auto record = std::make_shared<KeyRecord>();
    record->rsa = rsaNumbersOfPrivateKey(p8, record->numbers);
    if (!record->rsa) {
      record->pkey = EVP_PKCS82PKEY_ex(p8, libctx, nullptr);
      if (record->pkey == nullptr) return CERTKIT_E_BAD_KEY;
    }
    OpenSslDer der(true);
    der.len = i2d_PKCS8_PRIV_KEY_INFO(p8, &der.data);
    if (der.len <= 0) return CERTKIT_E_BAD_KEY;
    record->pkcs8.assign(der.data, der.data + der.len);
    imported.keys.push_back(std::move(record));
    return 0;
  }

  int addShroudedKey(const PKCS12_SAFEBAG* bag) {
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
    auto pass = passwordFor(password, algorithm);
    // The decrypted key: its free function cleanses it.
    Pkcs8Ptr p8(PKCS12_decrypt_skey_ex(bag, pass.first, pass.second, libctx, nullptr));
    if (!p8) return CERTKIT_E_DECRYPT;
    return addKey(p8.get());
  }

  // An RSA certificate is kept as its DER and paired by its key's numbers;
  // any other is decoded in the layer's library context.
  int addCertificate(const PKCS12_SAFEBAG* bag) {
    if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return 0;  // SDSI: not ours
    auto record = std::make_shared<CertRecord>();
    if (!certificateDerOfBag(bag, record->der)) return CERTKIT_E_BAD_FILE;
    record->rsa = rsaNumbersOfCertificate(record->der, record->numbers);
    if (!record->rsa) {
      record->x509 = X509_new_ex(libctx, nullptr);
      if (record->x509 == nullptr) return CERTKIT_E_ALLOC;
      const unsigned char* pos = record->der.data();
      if (d2i_X509(&record->x509, &pos, static_cast<long>(record->der.size())) == nullptr)
        return CERTKIT_E_BAD_FILE;
    }
    imported.certificates.push_back(std::move(record));
    return 0;
  }

  int addCrl(const PKCS12_SAFEBAG* bag) {
    if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Crl) return 0;
    auto record = std::make_shared<CrlRecord>();
    record->crl = PKCS12_SAFEBAG_get1_crl(bag);
    if (record->crl == nullptr) return CERTKIT_E_BAD_FILE;
    imported.crls.push_back(std::move(record));
    return 0;
  }

  int addBags(const STACK_OF(PKCS12_SAFEBAG)* bags) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
      int rc = addBag(sk_PKCS12_SAFEBAG_value(bags, i));
      if (rc != 0) return rc;
    }
    return 0;
  }

  int addBag(const PKCS12_SAFEBAG* bag) {
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
        return addKey(PKCS12_SAFEBAG_get0_p8inf(bag));
      case NID_pkcs8ShroudedKeyBag:
        return addShroudedKey(bag);
      case NID_certBag:
        return addCertificate(bag);
      case NID_crlBag:
        return addCrl(bag);
      case NID_safeContentsBag:
        return addBags(PKCS12_SAFEBAG_get0_safes(bag));
      default:
        return 0;  // secret bags and the like hold nothing we store
    }
  }

  // Decrypts an encrypted-data safe with the layer's library context.
  int addEncryptedSafe(const PKCS7* safe) {
    const PKCS7_ENC_CONTENT* content = safe->d.encrypted->enc_data;
    auto pass = passwordFor(password, content->algorithm);
    SafeBagsPtr bags(static_cast<STACK_OF(PKCS12_SAFEBAG)*>(PKCS12_item_decrypt_d2i_ex(
        content->algorithm, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), pass.first, pass.second,
        content->enc_data, 1, libctx, nullptr)));
    if (!bags) return CERTKIT_E_DECRYPT;
    return addBags(bags.get());
  }

  int addSafe(PKCS7* safe) {
    switch (OBJ_obj2nid(safe->type)) {
      case NID_pkcs7_data: {
        SafeBagsPtr bags(PKCS12_unpack_p7data(safe));
        if (!bags) return CERTKIT_E_BAD_FILE;
        return addBags(bags.get());
      }
      case NID_pkcs7_encrypted:
        if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr)
          return CERTKIT_E_BAD_FILE;
        return addEncryptedSafe(safe);
      default:
        return 0;  // public-key protected safes are not supported by PKCS#12 readers here
    }
  }

  int addAll(PKCS12* p12) {
    SafesPtr safes(PKCS12_unpack_authsafes(p12));
    if (!safes) return CERTKIT_E_BAD_FILE;
    int rc = 0;
    for (int i = 0; rc == 0 && i < sk_PKCS7_num(safes.get()); ++i)
      rc = addSafe(sk_PKCS7_value(safes.get(), i));
    return rc;
  }
};

// Decodes the file with the layer's library context attached from the start.
Pkcs12Ptr decodePkcs12(const Bytes& contents, OSSL_LIB_CTX* libctx) {
  PKCS12* p12 = PKCS12_init_ex(NID_pkcs7_data, libctx, nullptr);
  if (p12 == nullptr) return nullptr;
  const unsigned char* pos = contents.data();
  if (d2i_PKCS12(&p12, &pos, static_cast<long>(contents.size())) == nullptr) {
    PKCS12_free(p12);  // d2i frees a reused object and nulls the pointer on failure
    return nullptr;
  }
  return Pkcs12Ptr(p12);
}

int verifyIntegrity(PKCS12* p12, const Password& password) {
  if (!PKCS12_mac_present(p12)) return 0;
  const char* pass = password.given ? password.utf8.c_str() : nullptr;
  int len = password.given ? static_cast<int>(password.utf8.size()) : 0;
  return PKCS12_verify_mac(p12, pass, len) == 1 ? 0 : CERTKIT_E_PKCS12_MAC;
}

// Room is made first, so that the insertions cannot throw and a failure
// adds nothing.
void store(MemoryDatabase& db, Imported& imported) {
  db.certificates.reserve(db.certificates.size() + imported.certificates.size());
  db.crls.reserve(db.crls.size() + imported.crls.size());
  db.keys.reserve(db.keys.size() + imported.keys.size());
  db.certificates.insert(db.certificates.end(), imported.certificates.begin(),
                         imported.certificates.end());
  db.crls.insert(db.crls.end(), imported.crls.begin(), imported.crls.end());
  db.keys.insert(db.keys.end(), imported.keys.begin(), imported.keys.end());
}

}  // namespace

int C_ImportPKCS12(CERTC_CTX ctx, const char* path, const ITEM* password, SERVICE database,
                   unsigned int flags) {
  MemoryDatabase* db = boundDatabase(database);
  if (ctx == nullptr || db == nullptr || flags != 0) return CERTKIT_E_ARGUMENT;
  auto* files = findProvider<FileIoProvider>(ctx, CERTKIT_SERVICE_FILE_IO);
  OSSL_LIB_CTX* libctx = certkit_openssl_context(ctx);
  if (files == nullptr || libctx == nullptr) return CERTKIT_E_NO_SERVICE;
  return guarded([&] {
    Bytes contents;
    int rc = files->readFile(path, contents);
    if (rc != 0) return rc;
    Pkcs12Ptr p12 = decodePkcs12(contents, libctx);
    if (!p12) return int{CERTKIT_E_BAD_FILE};
    Password pass = passwordFromBmp(password);
    Imported imported;
    rc = verifyIntegrity(p12.get(), pass);
    if (rc == 0) rc = Importer{libctx, pass, imported}.addAll(p12.get());
    // All or nothing: a file that fails half-way adds nothing.
    if (rc == 0) store(*db, imported);
    return rc;
  });
}
