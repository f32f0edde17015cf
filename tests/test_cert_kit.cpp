// The certificate library of our signing kit: Base64 layout, generic lists,
// import order and atomicity, key objects, and the library context that the
// legacy provider is loaded into.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <string>
#include <vector>

#include "cert_kit_openssl.h"
#include "signer_test_support.h"
#include "wssecurity_internal.h"

using namespace signertest;

namespace {

// Calls C_EncodeBase64 twice: first with a null output to get the size bound, then into a buffer
// of that bound plus one byte. On the second call `len` goes in as the capacity and comes back as
// the written length, which must not exceed the bound and must be followed by a NUL.
std::string encode(const std::vector<unsigned char>& in) {
  unsigned int bound = 0;
  EXPECT_EQ(C_EncodeBase64(nullptr, &bound, in.data(), static_cast<unsigned int>(in.size())), 0);
  // The buffer is pre-filled with 0x7f, so a NUL found at out[len] can only have been written by
  // the encoder.
  std::string out(bound + 1, '\x7f');
  unsigned int len = bound;
  EXPECT_EQ(C_EncodeBase64(reinterpret_cast<unsigned char*>(&out[0]), &len, in.data(),
                           static_cast<unsigned int>(in.size())),
            0);
  EXPECT_LE(len, bound);
  EXPECT_EQ(out[len], '\0');
  out.resize(len);
  return out;
}

// 48 bytes are 16 groups of three, which encode to exactly 64 characters; with "\r\n" that is one
// full line of 66. The 49th byte starts a second line of its own, padded to four characters, and
// two bytes give "TWE=" with one pad.
TEST(CertKitBase64, LinesOf64CharactersEachEndingWithCrLf) {
  std::vector<unsigned char> bytes(49);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  std::string full = encode(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 48));
  EXPECT_EQ(full.size(), 66u);
  EXPECT_EQ(full.substr(64), "\r\n");
  std::string longer = encode(bytes);
  EXPECT_EQ(longer.substr(0, 66), full);
  EXPECT_EQ(longer.substr(66), "UA==\r\n");  // the 49th byte is 0x50
  EXPECT_EQ(encode({'M', 'a'}), "TWE=\r\n");
  unsigned char none = 0;
  unsigned int len = 0;
  // Empty input gives an empty result: length 0, with no line ending added.
  EXPECT_EQ(C_EncodeBase64(nullptr, &len, &none, 0), 0);
  EXPECT_EQ(len, 0u);
}

TEST(CertKitBase64, RefusesMissingInputAndShortBuffer) {
  unsigned int len = 0;
  // A null input with a nonzero length is refused, even when only the length is asked for.
  EXPECT_NE(C_EncodeBase64(nullptr, &len, nullptr, 3), 0);
  unsigned char in[3] = {1, 2, 3};
  unsigned char out[8];
  len = 5;  // "AQID\r\n" needs 6
  EXPECT_NE(C_EncodeBase64(out, &len, in, 3), 0);
}

// Counts destructor calls. countDestroy also deletes the int, so every entry the list owns is
// freed exactly through this callback.
int destroyed = 0;
void countDestroy(void* entry) {
  ++destroyed;
  delete static_cast<int*>(entry);
}

TEST(CertKitList, OwnsEntriesAndDestroysThemWithTheList) {
  LIST_OBJ list = nullptr;
  ASSERT_EQ(C_CreateListObject(&list), 0);
  // Reset just before appending, so the final count covers only this list's two entries.
  destroyed = 0;
  ASSERT_EQ(certkit_list_append(list, new int(7), countDestroy), 0);
  ASSERT_EQ(certkit_list_append(list, new int(8), countDestroy), 0);
  unsigned int count = 0;
  EXPECT_EQ(C_GetListObjectCount(list, &count), 0);
  EXPECT_EQ(count, 2u);
  void* entry = nullptr;
  EXPECT_EQ(C_GetListObjectEntry(list, 1, &entry), 0);
  EXPECT_EQ(*static_cast<int*>(entry), 8);
  // Entries are indexed from zero, so index 2 of a two-entry list is out of range.
  EXPECT_NE(C_GetListObjectEntry(list, 2, &entry), 0);
  C_DestroyListObject(&list);
  // Destroying clears the handle to null, which is why the second destroy below is harmless.
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(destroyed, 2);
  C_DestroyListObject(&list);  // an empty handle is accepted
}

// A context with the three reading providers and its bound database.
class CertKitDatabase : public testing::Test {
 protected:
  // The count 3 passed below must match the array's length. The database is then bound by the same
  // name under which its provider was registered.
  void SetUp() override {
    const SERVICE_PROVIDER providers[] = {
        {CERTKIT_SERVICE_CRYPTO, "Default CSP", S_InitializeDefaultCSP},
        {CERTKIT_SERVICE_DATABASE, "TarvelonDb", S_InitializeMemoryDB},
        {CERTKIT_SERVICE_FILE_IO, "File IO", S_InitializeFileIO},
    };
    ASSERT_EQ(C_InitializeCertC(providers, nullptr, 3, &ctx_), 0);
    ASSERT_EQ(C_BindService(ctx_, CERTKIT_SERVICE_DATABASE, "TarvelonDb", &db_), 0);
  }
  // Releases in reverse order of creation: iterator and list first, then the database service,
  // then the context.
  void TearDown() override {
    C_FreeIterator(&iterator_);
    C_DestroyListObject(&list_);
    C_UnbindService(&db_);
    C_FinalizeCertC(&ctx_);
  }

  // The password is converted with FormatPkcs12Password into a separate item; a null password
  // leaves that item empty.
  int import(const std::string& file, const char* password) {
    ITEM bmp{nullptr, 0};
    if (password != nullptr) FormatPkcs12Password(password, &bmp);
    int rc = C_ImportPKCS12(ctx_, keyFile(file).c_str(), &bmp, db_, 0);
    T_free(bmp.data);
    return rc;
  }

  // DER of every certificate in the database, in its order.
  std::vector<std::vector<unsigned char>> listed() {
    // Fills the fixture's list_, so its entries stay reachable after the call. Returns empty when
    // even the first selection fails, as for an empty database.
    std::vector<std::vector<unsigned char>> ders;
    EXPECT_EQ(C_CreateListObject(&list_), 0);
    if (C_SelectFirstCert(db_, &iterator_, list_) != 0) return ders;
    // Each call appends the next certificate to list_; a nonzero result ends the walk.
    while (C_SelectNextCert(iterator_, list_) == 0) {
    }
    unsigned int count = 0;
    C_GetListObjectCount(list_, &count);
    for (unsigned int i = 0; i < count; ++i) {
      void* entry = nullptr;
      unsigned char* der = nullptr;
      unsigned int len = 0;
      C_GetListObjectEntry(list_, i, &entry);
      C_GetCertDER(static_cast<CERT_OBJ>(entry), &der, &len);
      ders.emplace_back(der, der + len);
    }
    return ders;
  }

  CERTC_CTX ctx_ = nullptr;
  SERVICE db_ = nullptr;
  LIST_OBJ list_ = nullptr;
  DB_ITERATOR iterator_ = nullptr;
};

TEST_F(CertKitDatabase, StoresCertificatesInFileOrder) {
  // ca_first.p12 holds the CA certificate before the merchant's, and the database must keep that
  // order.
  ASSERT_EQ(import("ca_first.p12", kPassword), 0);
  auto ders = listed();
  ASSERT_EQ(ders.size(), 2u);
  EXPECT_EQ(ders[0], certificateDer("ca.cert.pem"));
  EXPECT_EQ(ders[1], certificateDer("merchant.cert.pem"));
}

TEST_F(CertKitDatabase, FailedImportAddsNothing) {
  // A wrong password fails the MAC check, and the database stays empty, so a failed import leaves
  // nothing half-imported.
  EXPECT_EQ(import("two_pairs.p12", "wrong"), CERTKIT_E_PKCS12_MAC);
  EXPECT_TRUE(listed().empty());
}

TEST_F(CertKitDatabase, ImportNeedsTheFileProvider) {
  CERTC_CTX bare = nullptr;
  const SERVICE_PROVIDER providers[] = {
      {CERTKIT_SERVICE_DATABASE, "TarvelonDb", S_InitializeMemoryDB}};
  ASSERT_EQ(C_InitializeCertC(providers, nullptr, 1, &bare), 0);
  SERVICE db = nullptr;
  ASSERT_EQ(C_BindService(bare, CERTKIT_SERVICE_DATABASE, "TarvelonDb", &db), 0);
  // Without a file IO provider the import reports a missing service. Binding a database name that
  // was never registered fails the same way.
  EXPECT_EQ(C_ImportPKCS12(bare, keyFile("modern.p12").c_str(), nullptr, db, 0),
            CERTKIT_E_NO_SERVICE);
  EXPECT_EQ(C_BindService(bare, CERTKIT_SERVICE_DATABASE, "OtherDb", &db), CERTKIT_E_NO_SERVICE);
  C_UnbindService(&db);
  C_FinalizeCertC(&bare);
}

TEST_F(CertKitDatabase, LegacyProviderStaysOutOfTheDefaultContext) {
  ASSERT_EQ(import("legacy.p12", kPassword), 0);
  // After a legacy import, the legacy provider is loaded only into the kit's own context, which is
  // the shared one, and never into the default context.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  EXPECT_EQ(OSSL_PROVIDER_available(certkit_openssl_context(ctx_), "legacy"), 1);
  EXPECT_EQ(certkit_openssl_context(ctx_), certkit_shared_openssl_context());
}

TEST_F(CertKitDatabase, KeyObjectCarriesThePrivateKeyBothWays) {
  ASSERT_EQ(import("modern.p12", kPassword), 0);
  // listed() leaves the certificate in list_, whose entry 0 is used below.
  ASSERT_EQ(listed().size(), 1u);
  void* entry = nullptr;
  ASSERT_EQ(C_GetListObjectEntry(list_, 0, &entry), 0);
  B_KEY_OBJ found = nullptr;
  ASSERT_EQ(B_CreateKeyObject(&found), 0);
  ASSERT_EQ(C_SelectPrivateKeyByCert(db_, static_cast<CERT_OBJ>(entry), found), 0);
  void* info = nullptr;
  ASSERT_EQ(B_GetKeyInfo(&info, found, KI_PKCS_RSAPrivateBER), 0);
  const ITEM* pkcs8 = static_cast<const ITEM*>(info);
  EXPECT_TRUE(keyItemMatches(*pkcs8, "merchant.key.pem"));

  B_KEY_OBJ loaded = nullptr;
  ASSERT_EQ(B_CreateKeyObject(&loaded), 0);
  // A fresh key object holds no key until one is set.
  EXPECT_EQ(certkit_key_pkey(loaded), nullptr);
  ASSERT_EQ(B_SetKeyInfo(loaded, KI_PKCS_RSAPrivateBER, pkcs8), 0);
  // Setting a key from the PKCS#8 of the found key must produce an equal key.
  EXPECT_EQ(EVP_PKEY_eq(certkit_key_pkey(loaded), certkit_key_pkey(found)), 1);
  B_DestroyKeyObject(&found);
  B_DestroyKeyObject(&loaded);
  B_DestroyKeyObject(&loaded);  // an empty handle is accepted
}

// DER PKCS#8 of a fresh EC key: a private key that is not RSA.
std::vector<unsigned char> ecPrivateKeyInfo() {
  // A P-256 key gives a valid PKCS#8 item whose algorithm is not RSA.
  EVP_PKEY* ec = EVP_EC_gen("P-256");
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(ec);
  unsigned char* der = nullptr;
  int len = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
  std::vector<unsigned char> bytes(der, der + len);
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(p8);
  EVP_PKEY_free(ec);
  return bytes;
}

TEST(CertKitKey, RefusesWhatIsNotAnRsaPrivateKeyInfo) {
  B_KEY_OBJ key = nullptr;
  ASSERT_EQ(B_CreateKeyObject(&key), 0);
  void* info = nullptr;
  EXPECT_EQ(B_GetKeyInfo(&info, key, KI_PKCS_RSAPrivateBER), CERTKIT_E_EMPTY_KEY);
  std::vector<unsigned char> ec = ecPrivateKeyInfo();
  ITEM ec_item{ec.data(), static_cast<unsigned int>(ec.size())};
  EXPECT_EQ(B_SetKeyInfo(key, KI_PKCS_RSAPrivateBER, &ec_item), CERTKIT_E_KEY_TYPE);
  // These bytes are no PKCS#8 key, so the set fails with BAD_KEY rather than KEY_TYPE. After both
  // failed sets the object must still hold no key.
  unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  ITEM junk_item{junk, sizeof junk};
  EXPECT_EQ(B_SetKeyInfo(key, KI_PKCS_RSAPrivateBER, &junk_item), CERTKIT_E_BAD_KEY);
  EXPECT_EQ(certkit_key_pkey(key), nullptr);
  B_DestroyKeyObject(&key);
}

// A request for zero bytes still returns a non-null block that can be freed.
TEST(CertKitMemory, ZeroSizeGivesOneByte) {
  void* block = T_malloc(0);
  EXPECT_NE(block, nullptr);
  T_free(block);
}

}  // namespace
