/*
 * The certificate library's OpenSSL objects, for the XML-signature part of
 * the kit only: the client never sees an OpenSSL type.
 */
#ifndef TARV_CERT_KIT_OPENSSL_H
#define TARV_CERT_KIT_OPENSSL_H

#include <openssl/types.h>

#include "cert_kit.h"

/* The private key held by a key object (borrowed; null when empty). */
EVP_PKEY* certkit_key_pkey(B_KEY_OBJ key);
/* The OpenSSL library context of the context's cryptographic provider
 * (borrowed, lives for the whole process; null without such a provider). */
OSSL_LIB_CTX* certkit_openssl_context(CERTC_CTX ctx);
/* The layer's own OpenSSL library context, with the "default" and "legacy"
 * providers loaded; created once, kept for the life of the process. Null
 * when it cannot be created. */
OSSL_LIB_CTX* certkit_shared_openssl_context(void);

#endif
