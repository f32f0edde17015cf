/*
 * The message signer: adds a WS-Security X.509 token and an XML Signature
 * over the Body to a SOAP envelope, with the certificate and private key of a
 * PKCS#12 key file. C linkage, exported from libtarvelon.so.
 */
#ifndef TARV_WSSECURITY_H
#define TARV_WSSECURITY_H

#include "tarvelon.h"

#ifdef __cplusplus
extern "C" {
#endif

TARV_API int wssecurityInit(void);
TARV_API int wssecurityFini(void);
/* 0 and a calloc'd signed envelope in *signed_document (free it), or an error
 * code with *signed_document left unwritten. */
TARV_API int signDocument(const char* document, const char* key_path, const char* password,
                          char** signed_document);
TARV_API const char* getVersion(void);

#ifdef __cplusplus
}
#endif

#endif
