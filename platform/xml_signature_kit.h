// The XML-Signature part of our signing kit, built on XML-Security-C over
// Xerces-C: a kit context (parser plug-in and certificate-library context),
// documents read from and written to byte buffers, signature objects with
// their algorithms, placement and reference list, and the enveloped signature
// itself, made with the RSA private key of a key object.
//
// Every function returns 0 on success or a non-zero result code: the kit's
// R_XML_ERR_NO_PLACEHOLDER (2962) when no placeholder element exists,
// R_XML_ERR_INVALID_DOCUMENT (2920) for a text that is not a well-formed
// document, and codes of its own (0x5B01 onwards) for every other failure.
// Destroy functions take the address of a handle, accept an empty handle and
// set it to null.
//
// Lifetimes: documents and signature objects must be destroyed before the
// kit context they were made with.
#ifndef TARV_XML_SIGNATURE_KIT_H
#define TARV_XML_SIGNATURE_KIT_H

#include "cert_kit.h"

enum {
  R_XML_ERR_INVALID_DOCUMENT = CERTKIT_E_INVALID_DOCUMENT,  // 2920
  R_XML_ERR_NO_PLACEHOLDER = CERTKIT_E_NO_PLACEHOLDER,      // 2962
  R_XML_ERR_BAD_ARGUMENT = 0x5B01,    // a required argument is null or empty
  R_XML_ERR_MEMORY = 0x5B02,          // out of memory
  R_XML_ERR_NOT_READY = 0x5B03,       // parser plug-in, certificate context or setting missing
  R_XML_ERR_UNSUPPORTED = 0x5B04,     // unknown property, algorithm or reference feature
  R_XML_ERR_PLATFORM = 0x5B05,        // the parser plug-in failed to initialise
  R_XML_ERR_REFERENCE = 0x5B06,       // a referenced element does not exist
  R_XML_ERR_KEY = 0x5B07,             // the key object holds no RSA private key
  R_XML_ERR_SIGN = 0x5B08,            // the signature library failed to sign
  R_XML_ERR_WRITE = 0x5B09,           // the document could not be serialised
  R_XML_ERR_BUFFER_TOO_SMALL = 0x5B0A, // the output buffer is shorter than the text
  R_XML_ERR_DOM = 0x5B0B,             // the XML library rejected a change of a document
  R_XML_ERR_AMBIGUOUS_REFERENCE = 0x5B0C  // a referenced identifier stands on several elements
};

// Kit context properties (R_XML_Ctx_SetProperty).
enum {
  R_XML_CTX_PROP_CERTC_CTX = 0,  // value: CERTC_CTX with a cryptographic provider
  R_XML_CTX_PROP_PARSER = 1      // value: const R_XMLP_ENTRY_POINTS*
};

// Algorithm ids.
enum { R_XML_CANON_C14N = 0 };     // Canonical XML 1.0 without comments
enum { R_XML_SIG_RSA_SHA1 = 0 };   // RSA PKCS#1 v1.5 with SHA-1
enum { R_XML_DIGEST_SHA1 = 0 };    // SHA-1

struct R_XML_CTX_S;
struct R_XML_DOC_S;
struct R_XML_SIG_S;
typedef R_XML_CTX_S* R_XML_CTX;
typedef R_XML_DOC_S* R_XML_DOC;
typedef R_XML_SIG_S* R_XML_SIG;

// One reference of a signature. Only same-document URIs ("#" and the value
// of an "ID", "Id" or "id" attribute) without Id, Type or transforms are
// supported; the fields exist so that a record with them is refused rather
// than signed differently from what it asks.
struct R_XML_REF {
  ITEM uri;                    // e.g. "#MsgBody"
  ITEM id;                     // Id attribute of the Reference: must be empty
  ITEM type;                   // Type attribute of the Reference: must be empty
  void* transforms;            // must be null
  unsigned int transform_count;  // must be 0
  int digest_alg;              // R_XML_DIGEST_SHA1
};

int R_XML_Ctx_Create(R_XML_CTX* ctx);
// R_XML_CTX_PROP_PARSER calls the plug-in's initialisation entry point at once
// (its termination entry point is called by R_XML_Ctx_Destroy);
// R_XML_CTX_PROP_CERTC_CTX keeps the (borrowed) certificate-library context
// whose cryptographic provider the signatures use. `flags` must be 0.
int R_XML_Ctx_SetProperty(R_XML_CTX ctx, int property, int flags, const void* value);
void R_XML_Ctx_Destroy(R_XML_CTX* ctx);

int R_XML_Doc_Create(R_XML_CTX ctx, R_XML_DOC* doc);
// Parses text->len bytes of text->data into the document (replacing any
// earlier content); R_XML_ERR_INVALID_DOCUMENT when it is not well-formed.
int R_XML_Doc_ReadBuffer(R_XML_DOC doc, const ITEM* text);
// Builds the signature in the place of the placeholder element the signature
// object names, resolves and digests its references and signs SignedInfo
// with the key object's RSA key. *reference_status (may be null) receives 0.
// A reference "#value" resolves to the one element with an attribute "ID",
// "Id" or "id" (any namespace) of that value: R_XML_ERR_REFERENCE when there
// is none, R_XML_ERR_AMBIGUOUS_REFERENCE when another element has it too.
int R_XML_Doc_AddSignature(R_XML_DOC doc, R_XML_SIG sig, B_KEY_OBJ key, int* reference_status);
// Serialises the document. With `out` null only the text length is stored in
// *out_len; otherwise up to `out_capacity` bytes are written (no NUL) and
// *out_len receives the text length (R_XML_ERR_BUFFER_TOO_SMALL when the
// text is longer than the capacity). The text is the serialiser's default
// output of the document, not reformatted after signing.
int R_XML_Doc_WriteToBuffer(R_XML_DOC doc, unsigned char* out, unsigned int out_capacity,
                            unsigned int* out_len);
void R_XML_Doc_Destroy(R_XML_DOC* doc);

int R_XML_Sig_Create(R_XML_CTX ctx, R_XML_SIG* sig);
// R_XML_CANON_C14N only; `flags` must be 0.
int R_XML_Sig_SetCanonicalAlg(R_XML_SIG sig, int alg, int flags);
// R_XML_SIG_RSA_SHA1 only; `hmac_output_bits` must be null (RSA takes none).
int R_XML_Sig_SetSignatureAlg(R_XML_SIG sig, int alg, const unsigned int* hmac_output_bits);
// The signature goes before the element number `match_index` (from 0), in
// document order, of the elements with local name `name` and no namespace;
// with `replace` set that element is then removed.
int R_XML_Sig_SetSignatureLocation(R_XML_SIG sig, const ITEM* name, unsigned int match_index,
                                   int replace);
// Copies the references of `list` (entries appended by R_XML_RefList_AddRef)
// into the signature object; the list stays the caller's.
int R_XML_Sig_SetRefList(R_XML_SIG sig, LIST_OBJ list);
void R_XML_Sig_Destroy(R_XML_SIG* sig);

// Appends a copy of `ref` to a list object; R_XML_ERR_UNSUPPORTED for a record
// asking for anything but a same-document URI with SHA-1.
int R_XML_RefList_AddRef(LIST_OBJ list, const R_XML_REF* ref);

#endif
