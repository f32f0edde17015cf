// Log entries of a whole map: the configuration (password values fully
// masked), the request and the reply (values masked unless listed as safe).
// The text is built before the log mutex is taken; only the write holds it.
#include <cstdlib>
#include <cstring>

#include "alloc_hook.h"
#include "log.h"
#include "map_internal.h"
#include "masking.h"
#include "safe_fields.h"
#include "transaction.h"

namespace {

constexpr char NEWLINE[] = "\n";
constexpr char CONFIG_DELIM[] = ", ";
constexpr char MASK_CHAR = 'x';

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

// The value as the log shows it: a password as a run of MASK_CHAR of its own
// length; with masking on, any other value that is not safe masked by the
// common rule. Returns the value itself when it is shown in the clear, a
// malloc'd copy otherwise, or NULL when memory runs out.
const char* logged_value(const char* name, const char* value, bool masked,
                         SafeFields::MessageType type) {
  if (is_password_name(name)) {
    size_t length = strlen(value);
    char* copy = static_cast<char*>(tarv_malloc(length + 1));
    if (copy == nullptr) return nullptr;
    memset(copy, MASK_CHAR, length);
    copy[length] = '\0';
    return copy;
  }
  if (masked && !gSafeFields.IsSafe(type, name)) return mask(name, value);
  return value;
}

// Appends "name=value" (preceded by the separator unless it is the first
// pair); with text NULL only the length is counted.
size_t append_pair(char* text, size_t at, bool first, const char* separator, const char* name,
                   const char* value) {
  const size_t parts[] = {first ? 0 : strlen(separator), strlen(name), 1, strlen(value)};
  const char* sources[] = {separator, name, "=", value};
  for (int i = 0; i < 4; ++i) {
    if (text != nullptr) memcpy(text + at, sources[i], parts[i]);
    at += parts[i];
  }
  return at;
}

// Walks the pairs in the map's text order (bucket by bucket, newest first),
// counting when text is NULL and writing otherwise. Returns the length, or
// SIZE_MAX when a masked value cannot be made.
size_t walk_configuration(TarvMap* map, char* text, const char* separator, bool masked,
                          SafeFields::MessageType type) {
  size_t at = 0;
  bool first = true;
  for (int bucket = 0; bucket < TARV_HASH_SIZE; ++bucket) {
    for (TarvNode* node = map->hashtable[bucket]; node != nullptr; node = node->next) {
      const char* value = logged_value(node->name, node->value, masked, type);
      if (value == nullptr) return SIZE_MAX;
      at = append_pair(text, at, first, separator, node->name, value);
      if (value != node->value) free(const_cast<char*>(value));
      first = false;
    }
  }
  return at;
}

// The text of the configuration map with every password value fully masked.
// It follows the map text's layout and order, which cannot mask by name.
char* create_configuration_text(TarvMap* map, const char* separator, bool masked,
                                SafeFields::MessageType type) {
  size_t length = walk_configuration(map, nullptr, separator, masked, type);
  if (length == SIZE_MAX) return nullptr;
  char* text = static_cast<char*>(tarv_malloc(length + 1));
  if (text == nullptr) return nullptr;
  if (walk_configuration(map, text, separator, masked, type) != length) {
    free(text);
    return nullptr;
  }
  text[length] = '\0';
  return text;
}

TarvMap* map_of_type(TarvTransaction* transaction, const char* type) {
  if (strcmp(type, TARV_LT_CONFIG) == 0) return transaction->config;
  if (strcmp(type, TARV_LT_REQUEST) == 0) return transaction->request;
  return transaction->reply != nullptr ? *transaction->reply : nullptr;
}

}  // namespace

void tarv_log_map(TarvTransaction* transaction, const char* type) {
  TarvMap* map = map_of_type(transaction, type);
  const bool masked = strcmp(type, TARV_LT_REQUEST) == 0 || strcmp(type, TARV_LT_REPLY) == 0;
  const SafeFields::MessageType message_type =
      strcmp(type, TARV_LT_REQUEST) == 0 ? SafeFields::REQUEST : SafeFields::REPLY;

  // The configuration map (also when it serves as the request) keeps its
  // pairs on one line and never shows a password.
  char* text = nullptr;
  if (map != nullptr && map == transaction->config)
    text = create_configuration_text(map, CONFIG_DELIM, masked, message_type);
  else
    text = tarv_internal_create_map_string(map, NEWLINE, masked, message_type);

  tarv_log(transaction, type, text);  // NULL text is written as "(null)"
  free(text);
}
