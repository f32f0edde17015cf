/*
 * Our signing kit's certificate library and key objects, built on OpenSSL 3.
 *
 * It offers exactly what the signer needs: a certificate-library context
 * with service providers (cryptography, an in-memory certificate database,
 * file access), PKCS#12 import into that database, generic list objects,
 * certificate selection and iteration, private-key lookup by certificate,
 * DER and Base64 output, and key objects that carry an RSA private key as a
 * DER PKCS#8 PrivateKeyInfo.
 *
 * Every function returns 0 on success or a non-zero result code. The codes
 * the signer acts on (CERTKIT_E_NOT_FOUND, CERTKIT_E_IO, CERTKIT_E_PKCS12_MAC,
 * ...) are returned exactly in their documented situations; every other
 * failure gives one of the layer's own codes (CERTKIT_E_ALLOC and following).
 * Release functions take the address of a handle, accept an empty handle and
 * set the handle to null.
 */
#ifndef TARV_CERT_KIT_H
#define TARV_CERT_KIT_H

/* A byte string: data pointer and length in bytes. */
struct ITEM {
  unsigned char* data;
  unsigned int len;
};

/* The kit's allocator: the C library's malloc, one byte for a zero size. */
void* T_malloc(unsigned int size);
void T_free(void* block);
/* Overwrites `len` bytes at `block` with zeros in a way the compiler cannot
 * drop as a dead store, so that a secret leaves no trace in freed memory. A
 * null block is ignored. */
void T_wipe(void* block, unsigned int len);

/* ---- Result codes ---------------------------------------------------- */

/* Codes with a fixed meaning that callers act on or show. */
enum {
  CERTKIT_E_INPUT_FORMAT = 1795,     /* input data not in proper format */
  CERTKIT_E_NOT_FOUND = 1800,        /* nothing (more) found in the database */
  CERTKIT_E_ATTRIBUTE_LENGTH = 1810, /* length of an attribute value wrong */
  CERTKIT_E_PRIVATE_KEY = 1822,      /* private key error */
  CERTKIT_E_VERIFY = 1829,           /* signature cannot be verified */
  CERTKIT_E_VERIFY_DIGEST = 1838,    /* signature cannot be verified */
  CERTKIT_E_IO = 1862,               /* a file cannot be opened or read */
  CERTKIT_E_LOG_PROVIDER = 1864,     /* log provider error */
  CERTKIT_E_PKCS12_MAC = 1958,       /* PKCS#12 integrity check failed */
  CERTKIT_E_INVALID_DOCUMENT = 2920, /* XML signature: document not valid */
  CERTKIT_E_NO_PLACEHOLDER = 2962    /* XML signature: no placeholder element */
};

/* The layer's own codes for every other failure (0x5A01 onwards). */
enum {
  CERTKIT_E_ALLOC = 0x5A01,        /* out of memory */
  CERTKIT_E_ARGUMENT = 0x5A02,     /* a required argument is missing */
  CERTKIT_E_BAD_FILE = 0x5A03,     /* a PKCS#12 file that cannot be decoded */
  CERTKIT_E_DECRYPT = 0x5A04,      /* a bag that cannot be decrypted */
  CERTKIT_E_NO_SERVICE = 0x5A05,   /* no provider of the asked type or name */
  CERTKIT_E_KEY_TYPE = 0x5A06,     /* the key is not an RSA private key */
  CERTKIT_E_BAD_KEY = 0x5A07,      /* key bytes that cannot be decoded */
  CERTKIT_E_INDEX = 0x5A08,        /* list index out of range */
  CERTKIT_E_UNSUPPORTED = 0x5A09,  /* unknown key-info type or service type */
  CERTKIT_E_CRYPTO = 0x5A0A,       /* an OpenSSL operation failed */
  CERTKIT_E_EMPTY_KEY = 0x5A0B     /* the key object holds no key */
};

/* ---- Context, providers and services -------------------------------- */

/* Service types of the provider table. */
enum {
  CERTKIT_SERVICE_CRYPTO = 2,   /* cryptographic provider */
  CERTKIT_SERVICE_FILE_IO = 3,  /* file access */
  CERTKIT_SERVICE_DATABASE = 4  /* certificate and private-key database */
};

struct CertLibContext;   /* a certificate-library context */
struct CertProvider;     /* one registered service provider */
struct CertService;      /* a bound service (a database handle) */
struct CertListObject;   /* a list of entries, each owned by the list */
struct CertDbIterator;   /* position of a certificate enumeration */
struct CertObject;       /* one certificate (owned by the list holding it) */
struct KeyObject;        /* a private key */

typedef CertLibContext* CERTC_CTX;
typedef CertService* SERVICE;
typedef CertListObject* LIST_OBJ;
typedef CertDbIterator* DB_ITERATOR;
typedef CertObject* CERT_OBJ;
typedef KeyObject* B_KEY_OBJ;

/* A provider's initialisation function: builds the provider from its
 * parameter (null for all providers of this layer). */
typedef int (*SERVICE_INIT_FUNC)(void* parameter, CertProvider** provider);

/* One row of the provider table given to C_InitializeCertC. */
struct SERVICE_PROVIDER {
  int type;                     /* CERTKIT_SERVICE_... */
  const char* name;             /* the name services are bound by */
  SERVICE_INIT_FUNC initialize; /* S_Initialize... */
};

/* The three providers: OpenSSL crypto on the layer's own library context,
 * an in-memory database, and stdio file access. */
int S_InitializeDefaultCSP(void* parameter, CertProvider** provider);
int S_InitializeMemoryDB(void* parameter, CertProvider** provider);
int S_InitializeFileIO(void* parameter, CertProvider** provider);

/* Creates a context with `count` providers (rows of `providers`, each
 * initialised with the matching entry of `parameters`, which may be null). */
int C_InitializeCertC(const SERVICE_PROVIDER* providers, void** parameters,
                      unsigned int count, CERTC_CTX* ctx);
/* Releases the context, its providers and everything stored in them. */
void C_FinalizeCertC(CERTC_CTX* ctx);

/* Binds the provider of the given type and name; the handle stays valid
 * until it is unbound or the context is finalised. */
int C_BindService(CERTC_CTX ctx, int type, const char* name, SERVICE* service);
void C_UnbindService(SERVICE* service);

/* Reads the PKCS#12 file at `path` through the context's file provider,
 * verifies its integrity and decrypts it with `password` (a big-endian
 * BMPString with its two-byte terminator; an empty item, null data or length
 * 0, means no password), and stores its certificates, revocation lists and
 * private keys in the bound database in file order. `flags` must be 0.
 * CERTKIT_E_IO: the file cannot be opened or read; CERTKIT_E_PKCS12_MAC: the
 * integrity check failed (a wrong password). */
int C_ImportPKCS12(CERTC_CTX ctx, const char* path, const ITEM* password, SERVICE database,
                   unsigned int flags);

/* ---- Lists ----------------------------------------------------------- */

int C_CreateListObject(LIST_OBJ* list);
/* Destroys the list and every entry with the entry's destructor. */
void C_DestroyListObject(LIST_OBJ* list);
int C_GetListObjectCount(LIST_OBJ list, unsigned int* count);
/* The entry at `index` (from 0), still owned by the list. */
int C_GetListObjectEntry(LIST_OBJ list, unsigned int index, void** entry);

/* The layer's own: appends `entry`, which the list then owns and releases
 * with `destroy` (may be null for entries that need no release). On failure
 * the entry is not taken and stays the caller's. */
int certkit_list_append(LIST_OBJ list, void* entry, void (*destroy)(void*));

/* ---- Certificates ---------------------------------------------------- */

/* Appends the database's first certificate to `list` and starts an
 * enumeration; CERTKIT_E_NOT_FOUND when the database holds none. */
int C_SelectFirstCert(SERVICE database, DB_ITERATOR* iterator, LIST_OBJ list);
/* Appends the next certificate; CERTKIT_E_NOT_FOUND after the last one. */
int C_SelectNextCert(DB_ITERATOR iterator, LIST_OBJ list);
void C_FreeIterator(DB_ITERATOR* iterator);

/* Fills `key` with the stored private key matching the certificate's
 * public key; CERTKIT_E_NOT_FOUND when the database holds none. */
int C_SelectPrivateKeyByCert(SERVICE database, CERT_OBJ certificate, B_KEY_OBJ key);

/* The certificate's DER encoding, owned by the certificate object. */
int C_GetCertDER(CERT_OBJ certificate, unsigned char** der, unsigned int* der_len);

/* Standard Base64 in lines of 64 characters, each line (the last one too)
 * ending with CR LF. With `out` null only an upper bound of the text length
 * is stored in *out_len. Otherwise *out_len gives the capacity of `out`
 * without its terminating NUL (so `out` holds *out_len + 1 bytes); the text
 * and a NUL are written and *out_len receives the text length. Fails for a
 * null `in` or a capacity that is too small. */
int C_EncodeBase64(unsigned char* out, unsigned int* out_len, const unsigned char* in,
                   unsigned int in_len);

/* ---- Key objects ----------------------------------------------------- */

/* Key-info type: the RSA private key as DER PKCS#8 PrivateKeyInfo
 * (rsaEncryption around PKCS#1 RSAPrivateKey), given and taken as an ITEM. */
typedef int B_INFO_TYPE;
enum { KI_PKCS_RSAPrivateBER = 1 };

int B_CreateKeyObject(B_KEY_OBJ* key);
void B_DestroyKeyObject(B_KEY_OBJ* key);
/* Loads the key from `info` (an ITEM* for KI_PKCS_RSAPrivateBER).
 * CERTKIT_E_BAD_KEY: not a PrivateKeyInfo; CERTKIT_E_KEY_TYPE: not RSA. */
int B_SetKeyInfo(B_KEY_OBJ key, B_INFO_TYPE type, const void* info);
/* Stores in *info an ITEM* owned by the key object. CERTKIT_E_KEY_TYPE
 * when the key is not an RSA key. */
int B_GetKeyInfo(void** info, B_KEY_OBJ key, B_INFO_TYPE type);

#endif
