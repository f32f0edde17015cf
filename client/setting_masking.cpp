// What a log shows of a map's values: the value policies of the map text.
// Settings hold secrets that no safe-fields lookup knows about: the passwords,
// and credentials written into a URL-valued setting.
#include <cstring>

#include "map_internal.h"
#include "masking.h"

namespace {

constexpr char MASK_CHAR = 'x';
constexpr char URL_SCHEME_END[] = "://";

// ASCII only, whatever the process's locale.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_character(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// True for name == key and for "<anything>.<key>", the per-merchant form.
bool names_key(const char* name, const char* key) {
  size_t name_length = strlen(name);
  size_t key_length = strlen(key);
  if (name_length == key_length) return strcmp(name, key) == 0;
  return name_length > key_length && name[name_length - key_length - 1] == '.' &&
         strcmp(name + name_length - key_length, key) == 0;
}

bool is_password_name(const char* name) {
  return names_key(name, TARV_C_PASSWORD) || names_key(name, TARV_C_PROXY_PASSWORD);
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
  if ((policy & TARV_PASSWORDS_MASKED) != 0) {
    if (is_password_name(name)) {
      memset(value, MASK_CHAR, strlen(value));
      return;
    }
    if (is_url_name(name)) mask_url_credentials(value);
  }
  if ((policy & TARV_VALUES_MASKED) != 0 && !gSafeFields.IsSafe(type, name))
    tarv_mask_in_place(name, value);
}
