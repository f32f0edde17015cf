/*
 * tarvelon: payment-gateway client library.
 *
 * A program hands over a configuration map and a request map; the library
 * wraps the request in a SOAP envelope, signs it with the merchant's PKCS#12
 * key, posts it to the gateway and returns the reply as a map and a status.
 * Every function here has C linkage.
 */
#ifndef TARVELON_H
#define TARVELON_H

#define TARV_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* What tarv_add does with a name that the map already holds. */
typedef enum {
  TARV_AB_NO_CHECK = 0,     /* add another pair of that name */
  TARV_AB_KEEP_CURRENT = 1, /* keep the present value */
  TARV_AB_OVERWRITE = 2     /* replace the newest pair's value */
} TarvAddBehavior;

/* The result of a transaction. */
typedef enum {
  TARV_S_OK = 0,
  TARV_S_PRE_SEND_ERROR = 1,
  TARV_S_SEND_ERROR = 2,
  TARV_S_RECEIVE_ERROR = 3,
  TARV_S_POST_RECEIVE_ERROR = 4,
  TARV_S_CRITICAL_SERVER_FAULT = 5,
  TARV_S_SERVER_FAULT = 6,
  TARV_S_OTHER_FAULT = 7,
  TARV_S_HTTP_ERROR = 8
} TarvStatus;

/* Values of the "proxyType" setting. */
#define TARV_PT_HTTP 0
#define TARV_PT_SOCKS5 1

/* Configuration keys. Every key but merchantID may also be given per
 * merchant as "<merchantID>.<key>". */
#define TARV_C_MERCHANT_ID "merchantID"
#define TARV_C_KEYS_DIRECTORY "keysDirectory"
#define TARV_C_SEND_TO_PRODUCTION "sendToProduction"
#define TARV_C_TARGET_API_VERSION "targetAPIVersion"
#define TARV_C_KEY_FILENAME "keyFilename"
#define TARV_C_SERVER_URL "serverURL"
#define TARV_C_NAMESPACE_URI "namespaceURI"
#define TARV_C_PASSWORD "password"
#define TARV_C_ENABLE_LOG "enableLog"
#define TARV_C_LOG_DIRECTORY "logDirectory"
#define TARV_C_LOG_FILENAME "logFilename"
#define TARV_C_LOG_MAXIMUM_SIZE "logMaximumSize"
#define TARV_C_TIMEOUT "timeout"
#define TARV_C_PROXY_SERVER "proxyServer"
#define TARV_C_PROXY_USERNAME "proxyUsername"
#define TARV_C_PROXY_PASSWORD "proxyPassword"
#define TARV_C_SSL_CERT_FILE "sslCertFile"

/* Special keys of requests and replies. */
#define TARV_SK_XML_DOCUMENT "_xmlDocument"
#define TARV_SK_ERROR_INFO "_errorInfo"
#define TARV_SK_RAW_REPLY "_rawReply"
#define TARV_SK_FAULT_DOCUMENT "_faultDocument"
#define TARV_SK_FAULT_CODE "_faultCode"
#define TARV_SK_FAULT_STRING "_faultString"
#define TARV_SK_FAULT_REQUEST_ID "_faultRequestID"
#define TARV_SK_HAS_ESCAPES "_hasEscapes"

/* One name-value pair of a map. */
typedef struct TarvNodeTag {
  struct TarvNodeTag* next; /* next pair of the same bucket */
  char* name;
  char* value;
} TarvNode;

/* The map's single iteration cursor. */
typedef struct {
  int index; /* bucket of the current pair; -1 before the first / after the last */
  TarvNode* node;
} TarvPosition;

#define TARV_HASH_SIZE 256

/* A string-to-string map: 256 buckets, newest pair first in each bucket. */
typedef struct {
  int num_entries;
  int total_length; /* bytes of all names and values, terminators not counted */
  TarvAddBehavior add_behavior;
  TarvNode* hashtable[TARV_HASH_SIZE];
  TarvPosition position;
} TarvMap;

/* Maps. */
TARV_API TarvMap* tarv_create_map(void);
TARV_API void tarv_destroy_map(TarvMap* map);
TARV_API TarvAddBehavior tarv_set_add_behavior(TarvMap* map, TarvAddBehavior behavior);
TARV_API int tarv_add(TarvMap* map, const char* name, const char* value);
TARV_API void tarv_remove(TarvMap* map, const char* name);
TARV_API const char* tarv_get(TarvMap* map, const char* name);
TARV_API void tarv_get_first(TarvMap* map, const char** name, const char** value);
TARV_API void tarv_get_next(TarvMap* map, const char** name, const char** value);
TARV_API int tarv_get_count(TarvMap* map);
TARV_API char* tarv_create_map_string(TarvMap* map);
TARV_API void tarv_destroy_map_string(char* text);

/* Configuration files of name=value lines. */
TARV_API TarvMap* tarv_load_config(const char* filename);

/* Transactions and signing of ready documents. */
TARV_API int tarv_run_transaction(TarvMap* pConfig, TarvMap* pRequest, TarvMap** ppReply);

/* A caller's rule for the files a transaction uses. Once its settings are
 * computed, and before it reads or writes any file or sends anything, a
 * transaction asks the rule about each file it is going to use: the key file
 * (always), the CA bundle (when the server's certificate is verified) and the
 * log file (when the log is enabled; archives stay in its directory).
 * `setting` names the file as the transaction's messages do ("Key's full
 * path", "SSL Cert File's Full Path", "Log file's full path") and `path` is
 * the path it will open, per-merchant keys and defaults applied. NULL lets
 * the transaction use the file; any other result refuses it and names the
 * rule in the failure report (status 1, "_errorInfo"). The rule must return:
 * no exception and no long jump may leave it. */
typedef const char* (*TarvPathCheck)(void* context, const char* setting, const char* path);

/* tarv_run_transaction, with each file checked by `check` (called with
 * `context`); a NULL check lets every file be used. */
TARV_API int tarv_run_transaction_with_path_check(TarvMap* pConfig, TarvMap* pRequest,
                                                  TarvMap** ppReply, TarvPathCheck check,
                                                  void* context);
TARV_API int tarv_sign_document(const char* document, const char* key_path,
                                const char* password, char** signed_document);

#ifdef __cplusplus
}
#endif

#endif /* TARVELON_H */
