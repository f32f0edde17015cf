// What the signing benchmarks share: their key files, made with the openssl
// command in a scratch directory, and the floor of any signer that reads its
// key file per signature (reading and decrypting the PKCS#12 file with
// OpenSSL plus one RSA-SHA1 signature).
#ifndef TARV_BENCH_KEY_FILES_H
#define TARV_BENCH_KEY_FILES_H

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

constexpr char PASSWORD[] = "bench-pass";

inline bool run_command(const std::string& command) { return std::system(command.c_str()) == 0; }

// A scratch directory holding a 2048-bit key with a self-signed certificate
// (key.pem, cert.pem), as a modern (AES-256, PBKDF2, SHA-256 MAC) and a legacy
// (RC2-40 / 3DES, SHA-1 MAC) PKCS#12 file (modern.p12, legacy.p12), all under
// PASSWORD; removed when the object goes.
class KeyFiles {
 public:
  KeyFiles() {
    char pattern[] = "/tmp/tarv-bench-keys-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    std::string dir = "'" + dir_ + "'";
    made_ = run_command("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir +
                        "/key.pem -out " + dir + "/cert.pem -days 30 -subj /CN=Bench 2>/dev/null") &&
            run_command("openssl pkcs12 -export -inkey " + dir + "/key.pem -in " + dir +
                        "/cert.pem -out " + dir + "/modern.p12 -passout pass:" + PASSWORD) &&
            run_command("openssl pkcs12 -export -legacy -inkey " + dir + "/key.pem -in " + dir +
                        "/cert.pem -out " + dir + "/legacy.p12 -passout pass:" + PASSWORD);
  }
  ~KeyFiles() {
    if (!dir_.empty()) run_command("rm -rf '" + dir_ + "'");
  }
  KeyFiles(const KeyFiles&) = delete;
  KeyFiles& operator=(const KeyFiles&) = delete;

  bool made() const { return made_; }
  const std::string& dir() const { return dir_; }
  std::string file(const char* name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  bool made_ = false;
};

// The floor's OpenSSL library context: default and legacy providers, made once.
inline OSSL_LIB_CTX* floor_context() {
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(made, "default");
    OSSL_PROVIDER_load(made, "legacy");
    return made;
  }();
  return context;
}

// Reads and decrypts the PKCS#12 file and makes one RSA-SHA1 signature of a
// SignedInfo-sized text. False on any failure.
inline bool floor_signature(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  PKCS12* p12 = PKCS12_init_ex(NID_pkcs7_data, floor_context(), nullptr);
  const unsigned char* cursor = bytes.data();
  bool ok = p12 != nullptr && d2i_PKCS12(&p12, &cursor, static_cast<long>(bytes.size())) != nullptr;
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ok = ok && PKCS12_parse(p12, PASSWORD, &key, &certificate, nullptr) == 1;
  unsigned char signature[512];
  size_t signature_len = sizeof signature;
  static const std::string signed_info(600, 'x');
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ok = ok && md != nullptr &&
       EVP_DigestSignInit_ex(md, nullptr, "SHA1", floor_context(), nullptr, key, nullptr) == 1 &&
       EVP_DigestSign(md, signature, &signature_len,
                      reinterpret_cast<const unsigned char*>(signed_info.data()),
                      signed_info.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  X509_free(certificate);
  PKCS12_free(p12);
  return ok;
}

}  // namespace bench

#endif
