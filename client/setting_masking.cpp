// What a log shows of a map's values: the value policies of the map text.
// Settings hold secrets that no safe-fields lookup knows about: the passwords,
// and credentials written into a URL-valued setting. A password is known by
// its name alone, wherever it stands: a caller that merges its configuration
// into a request, or misspells a setting, must not see it logged.
#include <cstring>

#include "map_internal.h"
#include "masking.h"
#include "settings.h"
#include "string_util.h"

namespace {

constexpr char MASK_CHAR = 'x';
constexpr char URL_SCHEME_END[] = "://";

// ASCII only, whatever the process's locale.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_character(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The words that make a name a password's, "password" and "passwd", in lower
// case: their common start, and the endings that complete either.
constexpr char PASSWORD_STEM[] = "passw";
constexpr const char* PASSWORD_ENDINGS[] = {"ord", "d"};

// The keys the effective settings read besides the merchant id, each also in
// its per-merchant form; the merchant id has none.
constexpr const char* SETTING_KEYS[] = {
    TARV_C_KEYS_DIRECTORY, TARV_C_SEND_TO_PRODUCTION, TARV_C_TARGET_API_VERSION,
    TARV_C_KEY_FILENAME,   TARV_C_SERVER_URL,         TARV_C_NAMESPACE_URI,
    TARV_C_PASSWORD,       TARV_C_ENABLE_LOG,         TARV_C_LOG_DIRECTORY,
    TARV_C_LOG_FILENAME,   TARV_C_LOG_MAXIMUM_SIZE,   TARV_C_TIMEOUT,
    TARV_C_PROXY_SERVER,   TARV_C_PROXY_USERNAME,     TARV_C_PROXY_PASSWORD,
    TARV_C_SSL_CERT_FILE,  TARV_C_PROXY_TYPE,         TARV_C_CURL_VERBOSE,
    TARV_C_NO_SSL_VERIFY,  TARV_C_LOG_SIGNED_DATA,
};

// True for name == key and for "<anything>.<key>", the per-merchant form.
bool names_key(const char* name, const char* key) {
  size_t name_length = strlen(name);
  size_t key_length = strlen(key);
  if (name_length == key_length) return strcmp(name, key) == 0;
  return name_length > key_length && name[name_length - key_length - 1] == '.' &&
         strcmp(name + name_length - key_length, key) == 0;
}

bool is_setting_name(const char* name) {
  if (strcmp(name, TARV_C_MERCHANT_ID) == 0) return true;
  for (const char* key : SETTING_KEYS)
    if (names_key(name, key)) return true;
  return false;
}

// Settings that libcurl reads as URLs, where "user:password@" is honoured.
bool is_url_name(const char* name) {
  return names_key(name, TARV_C_SERVER_URL) || names_key(name, TARV_C_PROXY_SERVER);
}

// Masks in place the user information ("user:password@") of a URL, with or
// without a scheme, as a run of x of its length.
void mask_url_credentials(char* url) {
  const char* start = nullptr;
  const size_t length = tarv_url_user_information(url, &start);
  memset(url + (start - url), MASK_CHAR, length);
}

}  // namespace

const char* tarv_url_authority(const char* begin, const char* end) {
  // A scheme is a letter, then letters, digits, "+", "-" or ".", then "://".
  // Anything else before a "://" (as in "user:Pass://word@host") is no
  // scheme but user information, which then begins with the text.
  const char* c = begin;
  if (c < end && is_ascii_letter(*c)) {
    while (c < end && is_scheme_character(*c)) ++c;
  }
  const size_t separator = strlen(URL_SCHEME_END);
  const bool scheme = c > begin && static_cast<size_t>(end - c) >= separator &&
                      memcmp(c, URL_SCHEME_END, separator) == 0;
  return scheme ? c + separator : begin;
}

bool tarv_is_password_name(const char* name) {
  // One pass: every field and pair of a logged message is asked.
  for (const char* at = name; *at != '\0'; ++at) {
    if (!tarv_starts_with_ascii_word(at, PASSWORD_STEM)) continue;
    const char* rest = at + strlen(PASSWORD_STEM);
    for (const char* ending : PASSWORD_ENDINGS)
      if (tarv_starts_with_ascii_word(rest, ending)) return true;
  }
  return false;
}

size_t tarv_url_user_information(const char* url, const char** start) {
  // The authority follows the scheme's "://"; without a scheme (as a proxy
  // is often written) the text begins with it. The user information runs to
  // the last "@" of the whole text: a password written unencoded may hold
  // "/", "?", "#" or a line break, and masking a path that holds "@" hides
  // nothing secret.
  const char* authority = tarv_url_authority(url, url + strlen(url));
  const char* last_at = strrchr(authority, '@');
  *start = authority;
  return last_at != nullptr ? static_cast<size_t>(last_at - authority) : 0;
}

void tarv_apply_value_policy(unsigned policy, SafeFields::MessageType type, const char* name,
                             char* value) {
  if (policy == TARV_VALUES_CLEAR) return;
  if (tarv_is_password_name(name)) {
    memset(value, MASK_CHAR, strlen(value));
    return;
  }
  bool by_value_rule = (policy & TARV_VALUES_MASKED) != 0;
  if ((policy & TARV_CONFIGURATION_MASKED) != 0) {
    if (is_url_name(name)) mask_url_credentials(value);
    // A name the settings do not read is a field a caller put there (a
    // request merged into the configuration, a card number among settings).
    if (!is_setting_name(name)) by_value_rule = true;
  }
  if (by_value_rule && !gSafeFields.IsSafe(type, name)) tarv_mask_in_place(name, value);
}
