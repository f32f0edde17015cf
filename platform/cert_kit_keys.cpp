// Key objects: an RSA private key carried as DER PKCS#8 PrivateKeyInfo, and
// the lookup of a stored private key by its certificate.
#include <openssl/decoder.h>
#include <openssl/x509.h>

#include "cert_kit_internal.h"

namespace {

// Replaces what the key object holds. It frees the previous decoded key, takes ownership of pkey
// (null is allowed) and shares the record. It then points info at the record's PKCS#8 bytes, so
// info stays valid only while this record is held.
void holdRecord(B_KEY_OBJ key, std::shared_ptr<const KeyRecord> record, EVP_PKEY* pkey) {
  EVP_PKEY_free(key->pkey);
  key->pkey = pkey;
  key->record = std::move(record);
  key->info.data = const_cast<unsigned char*>(key->record->pkcs8.data());
  key->info.len = static_cast<unsigned int>(key->record->pkcs8.size());
}

// Checks the PrivateKeyInfo's form and algorithm, then decodes it. The
// decoded key is held by its owner until the caller takes it.
int decodeKeyInfo(const ITEM& der, std::shared_ptr<KeyRecord>& record, PkeyPtr& pkey) {
  OSSL_LIB_CTX* libctx = certkit_shared_openssl_context();
  if (libctx == nullptr) return CERTKIT_E_CRYPTO;
  const unsigned char* pos = der.data;
  Pkcs8Ptr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &pos, static_cast<long>(der.len)));
  // Trailing bytes are refused. For example, a 1200-byte buffer whose PrivateKeyInfo ends at byte
  // 1190 fails with CERTKIT_E_BAD_KEY.
  if (!p8 || pos != der.data + der.len) return CERTKIT_E_BAD_KEY;
  const ASN1_OBJECT* algorithm = nullptr;
  PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, p8.get());
  // Only RSA keys are accepted here; any other algorithm returns before anything is decoded.
  if (OBJ_obj2nid(algorithm) != NID_rsaEncryption) return CERTKIT_E_KEY_TYPE;
  p8.reset();
  // The key is decoded a second time, through the shared context's provider decoder, which also
  // refuses unconsumed bytes.
  pkey.reset(decodeRsaPrivateKeyInfo(der.data, der.len, libctx));
  if (!pkey) return CERTKIT_E_BAD_KEY;
  // The record is built only after the decode succeeds, so any failure returns with record left
  // empty.
  record = std::make_shared<KeyRecord>();
  record->rsa = true;
  record->pkcs8.assign(der.data, der.data + der.len);
  return 0;
}

// Compares a certificate and a key that are not both RSA keys in full.
bool samePublicKey(const CertRecord& certificate, const KeyRecord& key) {
  // RSA certificates keep no X509 and RSA keys keep no EVP_PKEY. A mixed RSA/non-RSA pair
  // therefore finds a null here and never matches.
  if (certificate.x509 == nullptr || key.pkey == nullptr) return false;
  EVP_PKEY* subject = X509_get0_pubkey(certificate.x509);
  return subject != nullptr && EVP_PKEY_eq(subject, key.pkey) == 1;
}

bool pairs(const CertRecord& certificate, const KeyRecord& key) {
  // When both sides are RSA, the stored numbers are compared without decoding either side.
  if (certificate.rsa && key.rsa) return certificate.numbers == key.numbers;
  return samePublicKey(certificate, key);
}

}  // namespace

// The caller owns the returned key. Null is returned on any decode failure.
EVP_PKEY* decodeRsaPrivateKeyInfo(const unsigned char* der, size_t len, OSSL_LIB_CTX* libctx) {
  EVP_PKEY* pkey = nullptr;
  OSSL_DECODER_CTX* decoder = OSSL_DECODER_CTX_new_for_pkey(
      &pkey, "DER", "PrivateKeyInfo", "RSA", OSSL_KEYMGMT_SELECT_KEYPAIR, libctx, nullptr);
  if (decoder == nullptr) return nullptr;
  const unsigned char* pos = der;
  size_t left = len;
  // The decoder advances pos and lowers left. A nonzero left means bytes were left over, and the
  // input is rejected.
  if (!OSSL_DECODER_from_data(decoder, &pos, &left) || left != 0) {
    EVP_PKEY_free(pkey);
    pkey = nullptr;
  }
  OSSL_DECODER_CTX_free(decoder);
  return pkey;
}

int B_CreateKeyObject(B_KEY_OBJ* key) {
  if (key == nullptr) return CERTKIT_E_ARGUMENT;
  *key = new (std::nothrow) KeyObject();
  return *key != nullptr ? 0 : CERTKIT_E_ALLOC;
}

void B_DestroyKeyObject(B_KEY_OBJ* key) {
  if (key == nullptr) return;
  delete *key;
  *key = nullptr;
}

int B_SetKeyInfo(B_KEY_OBJ key, B_INFO_TYPE type, const void* info) {
  // The type is checked before the arguments, so an unsupported type returns CERTKIT_E_UNSUPPORTED
  // even when key is null.
  if (type != KI_PKCS_RSAPrivateBER) return CERTKIT_E_UNSUPPORTED;
  const ITEM* der = static_cast<const ITEM*>(info);
  if (key == nullptr || der == nullptr || der->data == nullptr) return CERTKIT_E_ARGUMENT;
  return guarded([&] {
    std::shared_ptr<KeyRecord> record;
    PkeyPtr pkey;
    int rc = decodeKeyInfo(*der, record, pkey);
    // The key object changes only on success; a failed call leaves its previous contents in place.
    if (rc == 0) holdRecord(key, std::move(record), pkey.release());
    return rc;
  });
}

int B_GetKeyInfo(void** info, B_KEY_OBJ key, B_INFO_TYPE type) {
  if (type != KI_PKCS_RSAPrivateBER) return CERTKIT_E_UNSUPPORTED;
  if (info == nullptr || key == nullptr) return CERTKIT_E_ARGUMENT;
  if (!key->record) return CERTKIT_E_EMPTY_KEY;
  // Keys imported from PKCS#12 with a non-RSA algorithm end here.
  if (!key->record->rsa) return CERTKIT_E_KEY_TYPE;
  *info = &key->info;
  return 0;
}

EVP_PKEY* certkit_key_pkey(B_KEY_OBJ key) {
  if (key == nullptr || !key->record) return nullptr;
  // The key is decoded lazily and cached. If decoding fails, the field stays null and the next
  // call tries again.
  if (key->pkey == nullptr) {
    const KeyRecord& record = *key->record;
    if (record.rsa) {
      key->pkey = decodeRsaPrivateKeyInfo(record.pkcs8.data(), record.pkcs8.size(),
                                          certkit_shared_openssl_context());
    } else if (record.pkey != nullptr && EVP_PKEY_up_ref(record.pkey) == 1) {
      key->pkey = record.pkey;
    }
  }
  return key->pkey;
}

int C_SelectPrivateKeyByCert(SERVICE database, CERT_OBJ certificate, B_KEY_OBJ key) {
  MemoryDatabase* db = boundDatabase(database);
  if (db == nullptr || certificate == nullptr || !certificate->record || key == nullptr)
    return CERTKIT_E_ARGUMENT;
  // The search is linear, and the first matching key in database order wins.
  for (const auto& record : db->keys) {
    if (pairs(*certificate->record, *record)) {
      // The database's record is shared, not copied. The null pkey makes certkit_key_pkey decode
      // the key on first use.
      holdRecord(key, record, nullptr);
      return 0;
    }
  }
  return CERTKIT_E_NOT_FOUND;
}
