// The effective settings of one transaction, computed from the configuration
// map and the request.
#ifndef TARV_SETTINGS_H
#define TARV_SETTINGS_H

#include <xercesc/util/XercesDefs.hpp>

struct TarvTransaction;

// Configuration keys the library reads but does not publish: diagnostics and
// transport switches for its own developers. Like the public keys, each may
// be given per merchant.
#define TARV_C_PROXY_TYPE "proxyType"
#define TARV_C_CURL_VERBOSE "curlVerbose"
#define TARV_C_NO_SSL_VERIFY "noSSLVerify"
#define TARV_C_LOG_SIGNED_DATA "tarvInternalLogSignedMessages"

// Texts are held in fixed-size fields; each limit counts bytes and admits
// exactly the limit (capacity is limit + 1).
struct TarvSettings {
  XMLCh* xml_namespace_uri;  // UTF-16 copy of namespace_uri, malloc'd, freed by cleanup
  char namespace_uri[65];
  char merchant_id[33];
  char key_path[257];
  char server_url[129];
  char password[33];
  char enable_log;
  char log_signed_messages;
  char log_file_path[257];
  int log_maximum_size;  // megabytes
  int timeout;           // seconds
  char proxy_server[129];
  int proxy_type;  // TARV_PT_HTTP or TARV_PT_SOCKS5
  char proxy_username[65];
  char proxy_password[65];
  char curl_verbose;
  char ssl_cert_file[257];
  char no_ssl_verify;
};

// The names of the three computed paths in the transaction's messages.
inline constexpr char KEY_PATH_NAME[] = "Key's full path";
inline constexpr char SSL_CERT_FILE_PATH_NAME[] = "SSL Cert File's Full Path";
inline constexpr char LOG_FILE_PATH_NAME[] = "Log file's full path";

// Computes transaction->settings; 0, or 1 after reporting the failure.
int get_effective_settings(TarvTransaction* transaction);
// Asks the caller's path check (when there is one) about each file that the
// computed settings make the transaction read or write; 0, or 1 after
// reporting the first file refused.
int check_settings_paths(TarvTransaction* transaction);
const char* get_config_setting(TarvTransaction* transaction, const char* key);
const char* get_with_default(TarvTransaction* transaction, const char* key, const char* fallback);

// Joins directory and file into destination (257 bytes); -1 and destination
// untouched when the result would exceed 256 characters.
int tarv_combine_path(char* destination, const char* directory, const char* file);
// True exactly for "true" and "1".
bool tarv_flag_value(const char* text);
// A setting's number as the C library reads a decimal int (leading white
// space, sign, digits up to the first other character; 0 without digits);
// values beyond the range of an int are held at INT_MIN or INT_MAX.
int tarv_setting_number(const char* text);

#endif
