// Reading the merchant's PKCS#12 key file: the certificate that travels in the
// envelope and its RSA private key, the first pair in the file's order.
#include <cstring>

#include "wssecurity_internal.h"

namespace {

// The reading context's providers: cryptography, the in-memory database the
// file is imported into, and file access.
constexpr char kDatabaseName[] = "TarvelonDb";
const SERVICE_PROVIDER kReadingProviders[] = {
    {CERTKIT_SERVICE_CRYPTO, "Default CSP", S_InitializeDefaultCSP},
    {CERTKIT_SERVICE_DATABASE, kDatabaseName, S_InitializeMemoryDB},
    {CERTKIT_SERVICE_FILE_IO, "File IO", S_InitializeFileIO},
};
constexpr unsigned int kReadingProviderCount = 3;

// Copies bytes into a T_malloc'd block of the item; on a failed allocation
// the item stays empty, which the final check reports.
void copyIntoItem(ITEM* item, const unsigned char* data, unsigned int len) {
  item->len = len;
  item->data = static_cast<unsigned char*>(T_malloc(len));
  if (item->data == nullptr) {
    item->len = 0;
    return;
  }
  std::memcpy(item->data, data, len);
}

// Lists every certificate of the database, in its order. A first selection
// that fails otherwise than with "none found" (out of memory) leaves the
// list empty: the reading then copies nothing and reports 3331.
int listCertificates(SERVICE database, LIST_OBJ list, DB_ITERATOR* iterator) {
  int rc = C_SelectFirstCert(database, iterator, list);
  if (rc != 0) {
    WSS_REPORT("C_SelectFirstCert", rc);
    return rc == CERTKIT_E_NOT_FOUND ? WSS_E_NO_CERTIFICATE : 0;
  }
  // The first failure ends the listing; after the last certificate it is
  // the normal end, so it is not reported.
  while (C_SelectNextCert(*iterator, list) == 0) {
  }
  return 0;
}

// Copies the certificate's DER and the key's PrivateKeyInfo into the items.
int copyPair(CERT_OBJ certificate, B_KEY_OBJ key, ITEM* certificate_item, ITEM* key_item) {
  unsigned char* der = nullptr;
  unsigned int der_len = 0;
  int rc = C_GetCertDER(certificate, &der, &der_len);
  if (rc != 0) {
    WSS_REPORT("C_GetCertDER", rc);
    return rc;
  }
  copyIntoItem(certificate_item, der, der_len);
  void* info = nullptr;
  rc = B_GetKeyInfo(&info, key, KI_PKCS_RSAPrivateBER);
  if (rc != 0) {
    WSS_REPORT("B_GetKeyInfo", rc);
    return rc;
  }
  const ITEM* pkcs8 = static_cast<const ITEM*>(info);
  copyIntoItem(key_item, pkcs8->data, pkcs8->len);
  return 0;
}

// Takes the first listed certificate whose private key the database holds.
int findFirstPair(SERVICE database, LIST_OBJ list, B_KEY_OBJ key, ITEM* certificate_item,
                  ITEM* key_item) {
  unsigned int count = 0;
  int rc = C_GetListObjectCount(list, &count);
  if (rc != 0) {
    WSS_REPORT("C_GetListObjectCount", rc);
    return rc;
  }
  for (unsigned int index = 0; index < count; ++index) {
    void* entry = nullptr;
    rc = C_GetListObjectEntry(list, index, &entry);
    if (rc != 0) {
      WSS_REPORT("C_GetListObjectEntry", rc);
      return rc;
    }
    CERT_OBJ certificate = static_cast<CERT_OBJ>(entry);
    rc = C_SelectPrivateKeyByCert(database, certificate, key);
    if (rc == 0) return copyPair(certificate, key, certificate_item, key_item);
    // Certificates without their key (a CA of the chain) are passed over;
    // only the last one's failure is the reading's.
    if (index + 1 == count) {
      WSS_REPORT("C_SelectPrivateKeyByCert", rc);
      return rc;
    }
  }
  return 0;
}

// Imports the file into the bound database and takes the pair out.
int importAndExtract(CERTC_CTX ctx, SERVICE database, const char* key_path, const ITEM* password,
                     ITEM* certificate, ITEM* key) {
  int rc = C_ImportPKCS12(ctx, key_path, password, database, 0);
  if (rc != 0) {
    WSS_REPORT("C_ImportPKCS12", rc);
    return rc == CERTKIT_E_PKCS12_MAC ? WSS_E_BAD_PASSWORD : rc;
  }
  rc = createCertDataKeyInfo(database, certificate, key);
  if (rc != 0) return rc;
  return validateCertDataKeyInfo(certificate, key);
}

}  // namespace

int FormatPkcs12Password(const char* password, ITEM* item) {
  size_t n = std::strlen(password);
  unsigned int len = static_cast<unsigned int>(2 * n + 2);
  item->data = static_cast<unsigned char*>(T_malloc(len));
  if (item->data == nullptr) {
    item->len = 0;
    return 0;
  }
  item->len = len;
  for (size_t k = 0; k <= n; ++k) {
    item->data[2 * k] = 0;
    item->data[2 * k + 1] = static_cast<unsigned char>(password[k]);
  }
  return 0;
}

int validateCertDataKeyInfo(const ITEM* certificate, const ITEM* key) {
  if (certificate == nullptr || certificate->data == nullptr) return WSS_E_NO_CERT_DATA;
  if (key == nullptr || key->data == nullptr) return WSS_E_NO_KEY_DATA;
  return 0;
}

int createCertDataKeyInfo(SERVICE database, ITEM* certificate, ITEM* key) {
  LIST_OBJ list = nullptr;
  DB_ITERATOR iterator = nullptr;
  B_KEY_OBJ key_object = nullptr;
  int rc = C_CreateListObject(&list);
  if (rc != 0) {
    WSS_REPORT("C_CreateCertList", rc);
  } else if ((rc = listCertificates(database, list, &iterator)) == 0) {
    rc = B_CreateKeyObject(&key_object);
    if (rc != 0)
      WSS_REPORT("B_CreateKeyObject", rc);
    else
      rc = findFirstPair(database, list, key_object, certificate, key);
  }
  B_DestroyKeyObject(&key_object);
  C_FreeIterator(&iterator);
  C_DestroyListObject(&list);
  return rc;
}

int readCertDataKeyInfo(const char* key_path, const char* password, ITEM* certificate,
                        ITEM* key) {
  CERTC_CTX ctx = nullptr;
  SERVICE database = nullptr;
  ITEM password_item{nullptr, 0};
  void* parameters[kReadingProviderCount] = {nullptr, nullptr, nullptr};
  int rc = C_InitializeCertC(kReadingProviders, parameters, kReadingProviderCount, &ctx);
  if (rc != 0) {
    WSS_REPORT("C_InitializeCertC", rc);
  } else if ((rc = C_BindService(ctx, CERTKIT_SERVICE_DATABASE, kDatabaseName, &database)) != 0) {
    WSS_REPORT("C_BindService", rc);
  } else {
    if (password != nullptr) FormatPkcs12Password(password, &password_item);
    rc = importAndExtract(ctx, database, key_path, &password_item, certificate, key);
  }
  if (password_item.data != nullptr) {
    T_wipe(password_item.data, password_item.len);
    T_free(password_item.data);
  }
  C_UnbindService(&database);
  C_FinalizeCertC(&ctx);
  return rc;
}
