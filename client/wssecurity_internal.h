/*
 * Declarations shared by the signer's source files: its result codes, the
 * diagnostic line, the key-file reading and the signature of a document.
 * Internal to the library (hidden symbols).
 */
#ifndef TARV_WSSECURITY_INTERNAL_H
#define TARV_WSSECURITY_INTERNAL_H

#include <pthread.h>

#include "cert_kit.h"

/* The signer's own result codes (the kit's codes are passed on unchanged). */
enum {
  WSS_E_HEADER_NOT_FOUND = 3328,    /* no Header and none could be created */
  WSS_E_SIGNATURE_NOT_FOUND = 3329, /* not exactly one ds:Signature after signing */
  WSS_E_BODY_NOT_FOUND = 3330,      /* not exactly one Body, or no placeholder */
  WSS_E_NO_CERT_DATA = 3331,        /* no certificate bytes read from the key file */
  WSS_E_NO_KEY_DATA = 3332,         /* no private-key bytes read from the key file */
  WSS_E_NO_CERTIFICATE = 3333,      /* the key file holds no certificate */
  WSS_E_BAD_PASSWORD = 3334,        /* the key file's integrity check failed */
  WSS_E_ENVELOPE_NOT_FOUND = 3335   /* not exactly one Envelope */
};

/* The file name a diagnostic line carries: the source file of the statement
 * that writes it, so that the file and line number of a line lead to it. */
#ifdef __FILE_NAME__
#define WSS_SOURCE_NAME __FILE_NAME__
#else
#define WSS_SOURCE_NAME __FILE__
#endif

/* Writes the diagnostic line for a failed kit call made by the statement
 * where the macro stands. */
#define WSS_REPORT(label, code) \
  printErrorMessage((label), (unsigned int)pthread_self(), WSS_SOURCE_NAME, __LINE__, (code))

/* The text of a result code; "Unknown error code" for codes without one. */
const char* getErrorMessage(int code);

/* Writes one line "text:label:seconds:milliseconds:thread:file:line: 0xCODE"
 * to standard error with a single formatted write; returns 0. */
int printErrorMessage(const char* label, unsigned int thread_id, const char* file, int line,
                      int code);

/* Reads the certificate and its RSA private key from a PKCS#12 key file.
 * `password` null means none. Fills the two empty items with T_malloc'd
 * copies (DER certificate, DER PKCS#8 key) that the caller frees with free,
 * also on failure. Returns 0 or a result code. */
int readCertDataKeyInfo(const char* key_path, const char* password, ITEM* certificate,
                        ITEM* key);

/* Lists the database's certificates and copies out the first one whose
 * private key the database holds, with that key. */
int createCertDataKeyInfo(SERVICE database, ITEM* certificate, ITEM* key);

/* 3331 without certificate bytes, else 3332 without key bytes, else 0. */
int validateCertDataKeyInfo(const ITEM* certificate, const ITEM* key);

/* Builds the PKCS#12 password item: every byte of `password` as one
 * big-endian 16-bit code unit, then a zero code unit. Always 0. */
int FormatPkcs12Password(const char* password, ITEM* item);

/* Prepares and signs the envelope with the certificate and key items; on 0
 * *signed_document holds the malloc'd UTF-8 signed envelope, otherwise it is left
 * unwritten. */
int signDocumentBuf(const char* document, const ITEM* certificate, const ITEM* key,
                    char** signed_document);

#endif
