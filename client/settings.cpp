// get_effective_settings: the settings record of one transaction, computed
// from the configuration map (plain or per-merchant keys) and the request.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log_names.h"
#include "settings.h"
#include "tarvelon.h"
#include "transaction.h"
#include "xml_helpers.h"

namespace {

constexpr char DEFAULT_NAMESPACE_URI[] = "urn:schemas-tarvelon-com:transaction-data-%s";
constexpr char DEFAULT_PROD_URL[] =
    "https://payments.tarvelon.com/commerce/%s.x/transactionProcessor";
constexpr char DEFAULT_TEST_URL[] =
    "https://payments-test.tarvelon.com/commerce/%s.x/transactionProcessor";
constexpr char DEFAULT_KEY_EXTENSION[] = ".p12";
constexpr char DEFAULT_LOG_DIRECTORY[] = "/";
constexpr char DEFAULT_LOG_FILENAME[] = "tarv.log";
constexpr char DEFAULT_LOG_MAX_SIZE[] = "10";
constexpr char DEFAULT_TIMEOUT[] = "110";
constexpr char DEFAULT_CERT_FILE[] = "ca-bundle.crt";
constexpr char ZERO[] = "0";
constexpr char ONE[] = "1";
constexpr char REQUEST_MERCHANT_ID[] = "merchantID";

const XMLCh XC_ANY_NAMESPACE[] = u"*";
const XMLCh XC_REQUEST_MESSAGE[] = u"requestMessage";
const XMLCh XC_MERCHANT_ID[] = u"merchantID";

constexpr int kMajorVersionLimit = 4;
constexpr int kKeyFilenameLimit = 36;
constexpr int kPathLimit = 256;
// The log file's own name leaves room for the longest name derived from it
// (a private or archive name), which the system must allow too.
constexpr int kLogFileNameLimit =
    NAME_MAX - static_cast<int>(tarv_log_names::kDerivedSuffixMax);
static_assert(kLogFileNameLimit > 0);
// Characters of the derived namespace left for "targetAPIVersion" (the format
// minus its "%s").
constexpr int kTargetVersionRoom =
    static_cast<int>(sizeof(TarvSettings::namespace_uri) - 1 - (sizeof(DEFAULT_NAMESPACE_URI) - 3));

// With a major version of at most four characters both endpoint URLs fit.
static_assert(sizeof(DEFAULT_PROD_URL) - 3 + kMajorVersionLimit <= sizeof(TarvSettings::server_url) - 1);
static_assert(sizeof(DEFAULT_TEST_URL) - 3 + kMajorVersionLimit <= sizeof(TarvSettings::server_url) - 1);
static_assert(sizeof(TarvSettings::password) == sizeof(TarvSettings::merchant_id));
static_assert(sizeof(DEFAULT_KEY_EXTENSION) - 1 + sizeof(TarvSettings::merchant_id) - 1 <= kKeyFilenameLimit);

constexpr int kFailed = TARV_S_PRE_SEND_ERROR;

// The three message formats; each report returns the stage's failure result.
int fail_required(TarvTransaction* transaction, const char* key) {
  char message[128];
  snprintf(message, sizeof message, "%s is required.", key);
  report_failure(transaction, message);
  return kFailed;
}

int fail_either_required(TarvTransaction* transaction, const char* first, const char* second) {
  char message[128];
  snprintf(message, sizeof message, "%s or %s is required.", first, second);
  report_failure(transaction, message);
  return kFailed;
}

int fail_too_long(TarvTransaction* transaction, const char* name, int limit) {
  char message[128];
  snprintf(message, sizeof message, "%s cannot exceed %d characters.", name, limit);
  report_failure(transaction, message);
  return kFailed;
}

int fail(TarvTransaction* transaction, const char* message) {
  report_failure(transaction, message);
  return kFailed;
}

// Copies value into a field whose capacity is its limit plus the terminator;
// a value that does not fit is refused, never cut short.
template <size_t N>
int copy_limited(TarvTransaction* transaction, char (&field)[N], const char* value,
                 const char* name) {
  const size_t length = strlen(value);
  if (length > N - 1) return fail_too_long(transaction, name, static_cast<int>(N - 1));
  memcpy(field, value, length + 1);
  return 0;
}

char flag_setting(TarvTransaction* transaction, const char* key) {
  return tarv_flag_value(get_with_default(transaction, key, ZERO)) ? 1 : 0;
}

bool is_xml_form(const TarvTransaction* transaction) {
  return transaction->request_document != nullptr;
}

// Step 2 in the XML form: the first merchantID under a requestMessage, in
// any namespace. An element without a value counts as absent.
int merchant_id_from_document(TarvTransaction* transaction, bool* found) {
  char* value = tarv_get_node_value(transaction->request_document, XC_ANY_NAMESPACE,
                                    XC_REQUEST_MESSAGE, XC_MERCHANT_ID);
  if (value == nullptr) return 0;
  const int result =
      copy_limited(transaction, transaction->settings.merchant_id, value, REQUEST_MERCHANT_ID);
  free(value);
  *found = result == 0;
  return result;
}

// Steps 2 to 4: the request's merchant id, else the configured one (plain key
// only). from_config tells step 8 whether it must be added to the request.
int take_merchant_id(TarvTransaction* transaction, bool* from_config) {
  bool found = false;
  if (is_xml_form(transaction)) {
    if (merchant_id_from_document(transaction, &found) != 0) return kFailed;
    if (found) return 0;
  } else {
    const char* requested = tarv_get(transaction->request, REQUEST_MERCHANT_ID);
    if (requested != nullptr) {
      return copy_limited(transaction, transaction->settings.merchant_id, requested,
                          TARV_C_MERCHANT_ID);
    }
  }
  const char* configured = tarv_get(transaction->config, TARV_C_MERCHANT_ID);
  if (configured == nullptr) return fail_required(transaction, TARV_C_MERCHANT_ID);
  *from_config = true;
  return copy_limited(transaction, transaction->settings.merchant_id, configured,
                      TARV_C_MERCHANT_ID);
}

// Steps 6 and 7. A derived namespace that would not fit its field is refused
// with the room "targetAPIVersion" has inside it.
int set_namespace(TarvTransaction* transaction, const char* target_version) {
  TarvSettings& settings = transaction->settings;
  const char* configured = get_config_setting(transaction, TARV_C_NAMESPACE_URI);
  if (configured != nullptr) {
    if (copy_limited(transaction, settings.namespace_uri, configured, TARV_C_NAMESPACE_URI) != 0)
      return kFailed;
  } else if (target_version == nullptr) {
    return fail_either_required(transaction, TARV_C_TARGET_API_VERSION, TARV_C_NAMESPACE_URI);
  } else if (strlen(target_version) > static_cast<size_t>(kTargetVersionRoom)) {
    return fail_too_long(transaction, TARV_C_TARGET_API_VERSION, kTargetVersionRoom);
  } else {
    snprintf(settings.namespace_uri, sizeof settings.namespace_uri, DEFAULT_NAMESPACE_URI,
             target_version);
  }
  if (tarv_ascii_to_xmlstring(settings.namespace_uri, &settings.xml_namespace_uri) != 0 ||
      settings.xml_namespace_uri == nullptr) {
    return fail(transaction, "Failed to transcode the namespace URI.");
  }
  return 0;
}

// Step 8: a configured merchant id goes into the request, in the settings
// namespace for the XML form.
int add_merchant_id_to_request(TarvTransaction* transaction) {
  TarvSettings& settings = transaction->settings;
  if (!is_xml_form(transaction)) {
    tarv_add(transaction->request, REQUEST_MERCHANT_ID, settings.merchant_id);
    return 0;
  }
  xercesc::DOMNode* node =
      tarv_set_node(transaction->request_document, settings.xml_namespace_uri, XC_REQUEST_MESSAGE,
                    XC_MERCHANT_ID, settings.merchant_id, nullptr);
  if (node == nullptr) return fail(transaction, "Failed to set the merchantID in the XML document.");
  return 0;
}

// Steps 9 and 10; keys_directory is kept for the default CA bundle.
int set_key_path(TarvTransaction* transaction, const char** keys_directory) {
  TarvSettings& settings = transaction->settings;
  char key_filename[kKeyFilenameLimit + 1];
  const char* configured = get_config_setting(transaction, TARV_C_KEY_FILENAME);
  if (configured != nullptr) {
    if (copy_limited(transaction, key_filename, configured, TARV_C_KEY_FILENAME) != 0)
      return kFailed;
  } else {
    snprintf(key_filename, sizeof key_filename, "%s%s", settings.merchant_id,
             DEFAULT_KEY_EXTENSION);
  }
  *keys_directory = get_config_setting(transaction, TARV_C_KEYS_DIRECTORY);
  if (*keys_directory == nullptr) return fail_required(transaction, TARV_C_KEYS_DIRECTORY);
  if (tarv_combine_path(settings.key_path, *keys_directory, key_filename) != 0)
    return fail_too_long(transaction, KEY_PATH_NAME, kPathLimit);
  return 0;
}

// Step 11: the key file's password, by default the merchant id.
int set_password(TarvTransaction* transaction) {
  TarvSettings& settings = transaction->settings;
  const char* configured = get_config_setting(transaction, TARV_C_PASSWORD);
  if (configured == nullptr) {
    memcpy(settings.password, settings.merchant_id, sizeof settings.password);
    return 0;
  }
  return copy_limited(transaction, settings.password, configured, TARV_C_PASSWORD);
}

// Step 12: the configured URL, else the endpoint of the major version (the
// text of "targetAPIVersion" before its first ".").
int set_server_url(TarvTransaction* transaction, const char* target_version) {
  TarvSettings& settings = transaction->settings;
  const char* configured = get_config_setting(transaction, TARV_C_SERVER_URL);
  if (configured != nullptr)
    return copy_limited(transaction, settings.server_url, configured, TARV_C_SERVER_URL);
  if (target_version == nullptr)
    return fail_either_required(transaction, TARV_C_TARGET_API_VERSION, TARV_C_SERVER_URL);

  const bool production = flag_setting(transaction, TARV_C_SEND_TO_PRODUCTION) != 0;
  const size_t major_length = strcspn(target_version, ".");
  if (major_length > static_cast<size_t>(kMajorVersionLimit))
    return fail_too_long(transaction, "Major version in target_api_version", kMajorVersionLimit);
  char major[kMajorVersionLimit + 1];
  memcpy(major, target_version, major_length);
  major[major_length] = '\0';
  snprintf(settings.server_url, sizeof settings.server_url,
           production ? DEFAULT_PROD_URL : DEFAULT_TEST_URL, major);
  return 0;
}

// The bytes of the path's last component: the log file's own name.
size_t file_name_length(const char* path) {
  const char* separator = strrchr(path, '/');
  return strlen(separator != nullptr ? separator + 1 : path);
}

// Steps 13 and 14: the log keys are read only when the log is enabled.
int set_log_settings(TarvTransaction* transaction) {
  TarvSettings& settings = transaction->settings;
  settings.enable_log = flag_setting(transaction, TARV_C_ENABLE_LOG);
  if (!settings.enable_log) return 0;
  settings.log_signed_messages = flag_setting(transaction, TARV_C_LOG_SIGNED_DATA);
  const char* directory = get_with_default(transaction, TARV_C_LOG_DIRECTORY, DEFAULT_LOG_DIRECTORY);
  const char* filename = get_with_default(transaction, TARV_C_LOG_FILENAME, DEFAULT_LOG_FILENAME);
  if (tarv_combine_path(settings.log_file_path, directory, filename) != 0)
    return fail_too_long(transaction, LOG_FILE_PATH_NAME, kPathLimit);
  if (file_name_length(settings.log_file_path) > static_cast<size_t>(kLogFileNameLimit)) {
    settings.log_file_path[0] = '\0';
    return fail_too_long(transaction, TARV_C_LOG_FILENAME, kLogFileNameLimit);
  }
  settings.log_maximum_size = tarv_setting_number(
      get_with_default(transaction, TARV_C_LOG_MAXIMUM_SIZE, DEFAULT_LOG_MAX_SIZE));
  return 0;
}

// Step 16: the proxy keys are read only with a proxy server, the proxy
// password only with a proxy user name.
int set_proxy(TarvTransaction* transaction) {
  TarvSettings& settings = transaction->settings;
  const char* server = get_config_setting(transaction, TARV_C_PROXY_SERVER);
  if (server == nullptr) return 0;
  if (copy_limited(transaction, settings.proxy_server, server, TARV_C_PROXY_SERVER) != 0)
    return kFailed;

  const char* type = get_with_default(transaction, TARV_C_PROXY_TYPE, ZERO);
  if (strcmp(type, ZERO) == 0) {
    settings.proxy_type = TARV_PT_HTTP;
  } else if (strcmp(type, ONE) == 0) {
    settings.proxy_type = TARV_PT_SOCKS5;
  } else {
    return fail(transaction, "Proxy type must be 0 or 1.");
  }

  const char* username = get_config_setting(transaction, TARV_C_PROXY_USERNAME);
  if (username == nullptr) return 0;
  if (copy_limited(transaction, settings.proxy_username, username, TARV_C_PROXY_USERNAME) != 0)
    return kFailed;
  const char* password = get_config_setting(transaction, TARV_C_PROXY_PASSWORD);
  if (password == nullptr) return 0;
  return copy_limited(transaction, settings.proxy_password, password, TARV_C_PROXY_PASSWORD);
}

// Step 18: the configured CA bundle, else the default one in the keys directory.
int set_ssl_cert_file(TarvTransaction* transaction, const char* keys_directory) {
  TarvSettings& settings = transaction->settings;
  const char* configured = get_config_setting(transaction, TARV_C_SSL_CERT_FILE);
  if (configured != nullptr)
    return copy_limited(transaction, settings.ssl_cert_file, configured, TARV_C_SSL_CERT_FILE);
  if (tarv_combine_path(settings.ssl_cert_file, keys_directory, DEFAULT_CERT_FILE) != 0)
    return fail_too_long(transaction, SSL_CERT_FILE_PATH_NAME, kPathLimit);
  return 0;
}

}  // namespace

const char* get_config_setting(TarvTransaction* transaction, const char* key) {
  const char* merchant_id = transaction->settings.merchant_id;
  if (merchant_id[0] != '\0') {
    // Merchant id (32) + "." + the longest key fit; a name that did not fit
    // could not be configured under a key of ours anyway.
    char merchant_key[sizeof(TarvSettings::merchant_id) + 64];
    const int length = snprintf(merchant_key, sizeof merchant_key, "%s.%s", merchant_id, key);
    if (length > 0 && static_cast<size_t>(length) < sizeof merchant_key) {
      const char* value = tarv_get(transaction->config, merchant_key);
      if (value != nullptr) return value;
    }
  }
  return tarv_get(transaction->config, key);
}

const char* get_with_default(TarvTransaction* transaction, const char* key, const char* fallback) {
  const char* value = get_config_setting(transaction, key);
  return value != nullptr ? value : fallback;
}

int get_effective_settings(TarvTransaction* transaction) {
  TarvSettings& settings = transaction->settings;
  memset(&settings, 0, sizeof settings);

  bool merchant_id_from_config = false;
  if (take_merchant_id(transaction, &merchant_id_from_config) != 0) return kFailed;

  const char* target_version = get_config_setting(transaction, TARV_C_TARGET_API_VERSION);
  if (set_namespace(transaction, target_version) != 0) return kFailed;
  if (merchant_id_from_config && add_merchant_id_to_request(transaction) != 0) return kFailed;

  const char* keys_directory = nullptr;
  if (set_key_path(transaction, &keys_directory) != 0) return kFailed;
  if (set_password(transaction) != 0) return kFailed;
  if (set_server_url(transaction, target_version) != 0) return kFailed;
  if (set_log_settings(transaction) != 0) return kFailed;
  settings.timeout =
      tarv_setting_number(get_with_default(transaction, TARV_C_TIMEOUT, DEFAULT_TIMEOUT));
  if (set_proxy(transaction) != 0) return kFailed;
  if (settings.enable_log) settings.curl_verbose = flag_setting(transaction, TARV_C_CURL_VERBOSE);
  if (set_ssl_cert_file(transaction, keys_directory) != 0) return kFailed;
  settings.no_ssl_verify = flag_setting(transaction, TARV_C_NO_SSL_VERIFY);
  return 0;
}
