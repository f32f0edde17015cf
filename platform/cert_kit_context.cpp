// Certificate-library contexts, their service providers and service binding,
// and the layer's own OpenSSL library context.
#include <openssl/provider.h>

#include <cstring>
#include <mutex>

#include "cert_kit_internal.h"

namespace {

OSSL_LIB_CTX* sharedContext = nullptr;
std::once_flag sharedContextOnce;

// Legacy PKCS#12 files need RC2 and friends from the "legacy" provider. It is
// loaded into a context of our own so the host application's default
// context stays as the application configured it. The context lives for the
// whole process: other threads may be using it at any time.
void createSharedContext() {
  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  if (ctx == nullptr) return;
  if (OSSL_PROVIDER_load(ctx, "default") == nullptr) {
    OSSL_LIB_CTX_free(ctx);
    return;
  }
  // Without the legacy provider, current files still open; old ones then
  // fail to decrypt with a code of their own.
  OSSL_PROVIDER_load(ctx, "legacy");
  sharedContext = ctx;
}

template <typename Provider>
int createProvider(CertProvider** provider) {
  if (provider == nullptr) return CERTKIT_E_ARGUMENT;
  auto* created = new (std::nothrow) Provider();
  if (created == nullptr) return CERTKIT_E_ALLOC;
  *provider = created;
  return 0;
}

}  // namespace

OSSL_LIB_CTX* certkit_shared_openssl_context(void) {
  std::call_once(sharedContextOnce, createSharedContext);
  return sharedContext;
}

OSSL_LIB_CTX* certkit_openssl_context(CERTC_CTX ctx) {
  CryptoProvider* crypto = findProvider<CryptoProvider>(ctx, CERTKIT_SERVICE_CRYPTO);
  return crypto != nullptr ? crypto->libctx : nullptr;
}

int S_InitializeDefaultCSP(void*, CertProvider** provider) {
  OSSL_LIB_CTX* libctx = certkit_shared_openssl_context();
  if (libctx == nullptr) return CERTKIT_E_CRYPTO;
  int rc = createProvider<CryptoProvider>(provider);
  if (rc == 0) static_cast<CryptoProvider*>(*provider)->libctx = libctx;
  return rc;
}

int S_InitializeMemoryDB(void*, CertProvider** provider) {
  return createProvider<MemoryDatabase>(provider);
}

int S_InitializeFileIO(void*, CertProvider** provider) {
  return createProvider<FileIoProvider>(provider);
}

int C_InitializeCertC(const SERVICE_PROVIDER* providers, void** parameters, unsigned int count,
                      CERTC_CTX* ctx) {
  if (ctx == nullptr || (providers == nullptr && count > 0)) return CERTKIT_E_ARGUMENT;
  return guarded([&] {
    auto context = std::make_unique<CertLibContext>();
    for (unsigned int i = 0; i < count; ++i) {
      const SERVICE_PROVIDER& row = providers[i];
      if (row.initialize == nullptr || row.name == nullptr) return int{CERTKIT_E_ARGUMENT};
      CertProvider* provider = nullptr;
      int rc = row.initialize(parameters != nullptr ? parameters[i] : nullptr, &provider);
      if (rc != 0) return rc;
      std::unique_ptr<CertProvider> owned(provider);
      owned->type = row.type;
      owned->name = row.name;
      context->providers.push_back(std::move(owned));
    }
    *ctx = context.release();
    return 0;
  });
}

void C_FinalizeCertC(CERTC_CTX* ctx) {
  if (ctx == nullptr) return;
  delete *ctx;
  *ctx = nullptr;
}

int C_BindService(CERTC_CTX ctx, int type, const char* name, SERVICE* service) {
  if (ctx == nullptr || name == nullptr || service == nullptr) return CERTKIT_E_ARGUMENT;
  for (auto& provider : ctx->providers) {
    if (provider->type != type || provider->name != name) continue;
    auto* bound = new (std::nothrow) CertService();
    if (bound == nullptr) return CERTKIT_E_ALLOC;
    bound->provider = provider.get();
    *service = bound;
    return 0;
  }
  return CERTKIT_E_NO_SERVICE;
}

void C_UnbindService(SERVICE* service) {
  if (service == nullptr) return;
  delete *service;
  *service = nullptr;
}

MemoryDatabase* boundDatabase(SERVICE service) {
  return service != nullptr ? dynamic_cast<MemoryDatabase*>(service->provider) : nullptr;
}
