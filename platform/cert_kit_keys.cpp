// Key objects: an RSA private key carried as DER PKCS#8 PrivateKeyInfo, and
// the lookup of a stored private key by its certificate.
#include <openssl/x509.h>

#include "cert_kit_internal.h"

namespace {

bool isRsa(const EVP_PKEY* pkey) { return EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA; }

void holdRecord(B_KEY_OBJ key, std::shared_ptr<const KeyRecord> record) {
  key->record = std::move(record);
  key->info.data = const_cast<unsigned char*>(key->record->pkcs8.data());
  key->info.len = static_cast<unsigned int>(key->record->pkcs8.size());
}

// Decodes DER PKCS#8 PrivateKeyInfo into a key record.
int decodePrivateKeyInfo(const ITEM& der, std::shared_ptr<KeyRecord>& record) {
  OSSL_LIB_CTX* libctx = certkit_shared_openssl_context();
  if (libctx == nullptr) return CERTKIT_E_CRYPTO;
  const unsigned char* pos = der.data;
  PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &pos, static_cast<long>(der.len));
  if (p8 == nullptr || pos != der.data + der.len) {
    PKCS8_PRIV_KEY_INFO_free(p8);
    return CERTKIT_E_BAD_KEY;
  }
  EVP_PKEY* pkey = EVP_PKCS82PKEY_ex(p8, libctx, nullptr);
  PKCS8_PRIV_KEY_INFO_free(p8);
  if (pkey == nullptr) return CERTKIT_E_BAD_KEY;
  if (!isRsa(pkey)) {
    EVP_PKEY_free(pkey);
    return CERTKIT_E_KEY_TYPE;
  }
  record = std::make_shared<KeyRecord>();
  record->pkey = pkey;
  record->pkcs8.assign(der.data, der.data + der.len);
  return 0;
}

}  // namespace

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
  if (type != KI_PKCS_RSAPrivateBER) return CERTKIT_E_UNSUPPORTED;
  const ITEM* der = static_cast<const ITEM*>(info);
  if (key == nullptr || der == nullptr || der->data == nullptr) return CERTKIT_E_ARGUMENT;
  return guarded([&] {
    std::shared_ptr<KeyRecord> record;
    int rc = decodePrivateKeyInfo(*der, record);
    if (rc == 0) holdRecord(key, std::move(record));
    return rc;
  });
}

int B_GetKeyInfo(void** info, B_KEY_OBJ key, B_INFO_TYPE type) {
  if (type != KI_PKCS_RSAPrivateBER) return CERTKIT_E_UNSUPPORTED;
  if (info == nullptr || key == nullptr) return CERTKIT_E_ARGUMENT;
  if (!key->record) return CERTKIT_E_EMPTY_KEY;
  if (!isRsa(key->record->pkey)) return CERTKIT_E_KEY_TYPE;
  *info = &key->info;
  return 0;
}

EVP_PKEY* certkit_key_pkey(B_KEY_OBJ key) {
  return key != nullptr && key->record ? key->record->pkey : nullptr;
}

int C_SelectPrivateKeyByCert(SERVICE database, CERT_OBJ certificate, B_KEY_OBJ key) {
  MemoryDatabase* db = boundDatabase(database);
  if (db == nullptr || certificate == nullptr || !certificate->record || key == nullptr)
    return CERTKIT_E_ARGUMENT;
  EVP_PKEY* subjectKey = X509_get0_pubkey(certificate->record->x509);
  if (subjectKey == nullptr) return CERTKIT_E_NOT_FOUND;
  for (const auto& record : db->keys) {
    if (EVP_PKEY_eq(subjectKey, record->pkey) == 1) {
      holdRecord(key, record);
      return 0;
    }
  }
  return CERTKIT_E_NOT_FOUND;
}
