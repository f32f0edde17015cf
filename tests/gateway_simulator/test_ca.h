// The simulator's own test CA and the server certificate it issues for
// 127.0.0.1 and localhost, made in memory at start-up.
#ifndef GATEWAY_SIMULATOR_TEST_CA_H
#define GATEWAY_SIMULATOR_TEST_CA_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace simulator {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct ServerIdentity {
  X509Ptr ca_certificate;
  X509Ptr server_certificate;
  PkeyPtr server_key;
};

// A fresh CA and a server certificate signed by it; empty pointers on failure.
ServerIdentity make_server_identity();

// The certificate as PEM text; empty on failure.
std::string certificate_pem(const X509* certificate);

}  // namespace simulator

#endif
