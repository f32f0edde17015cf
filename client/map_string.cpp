// The map text: every pair as name=value, joined by a separator, in bucket
// order, with the values in the clear or masked for the log. The one walk
// over a map's pairs that makes text: the log's entries use it too.
#include <cstdlib>
#include <cstring>

#include "alloc_hook.h"
#include "map_internal.h"
#include "masking.h"

namespace {

char* append(char* out, const char* text) {
  size_t length = strlen(text);
  memcpy(out, text, length);
  return out + length;
}

// Writes the value as the policy shows it. Every policy keeps the length, so
// the value is copied and then masked right in the buffer: nothing is
// allocated, and the clear value never stays in the text.
char* append_value(char* out, const TarvNodeTag* node, unsigned policy,
                   SafeFields::MessageType type) {
  char* end = append(out, node->value);
  *end = '\0';
  tarv_apply_value_policy(policy, type, node->name, out);
  return end;
}

// The buffer size for the text: per pair "=" and a separator, all names and
// values, and the terminator. 0 when the counters are impossible or the size
// does not fit, so that no undersized buffer is ever allocated.
size_t text_size(const TarvMap* map, const char* separator) {
  if (map->num_entries < 0 || map->total_length < 0) return 0;
  size_t per_pair = strlen(separator);
  size_t size = 0;
  if (__builtin_add_overflow(per_pair, 1, &per_pair) ||
      __builtin_mul_overflow(per_pair, static_cast<size_t>(map->num_entries), &size) ||
      __builtin_add_overflow(size, static_cast<size_t>(map->total_length), &size) ||
      __builtin_add_overflow(size, 1, &size)) {
    return 0;
  }
  return size;
}

}  // namespace

void tarv_hash_get_string(TarvNodeTag** hashtable, char* buffer, const char* separator,
                          unsigned policy, SafeFields::MessageType type) {
  char* out = buffer;
  bool first = true;
  for (int bucket = 0; bucket < TARV_HASH_SIZE; ++bucket) {
    for (const TarvNodeTag* node = hashtable[bucket]; node != nullptr; node = node->next) {
      if (!first) out = append(out, separator);
      first = false;
      out = append(out, node->name);
      *out++ = '=';
      out = append_value(out, node, policy, type);
    }
  }
  *out = '\0';
}

char* tarv_create_map_text(TarvMap* map, const char* separator, unsigned policy,
                           SafeFields::MessageType type) {
  if (map == nullptr) return nullptr;
  size_t size = text_size(map, separator);
  if (size == 0) return nullptr;
  char* text = static_cast<char*>(tarv_malloc(size));
  if (text == nullptr) return nullptr;
  tarv_hash_get_string(map->hashtable, text, separator, policy, type);
  return text;
}

char* tarv_internal_create_map_string(TarvMap* map, const char* separator, bool masked,
                                      SafeFields::MessageType type) {
  return tarv_create_map_text(map, separator, masked ? TARV_VALUES_MASKED : TARV_VALUES_CLEAR,
                              type);
}

extern "C" char* tarv_create_map_string(TarvMap* map) {
  return tarv_internal_create_map_string(map, "\n", false, SafeFields::REQUEST);
}

extern "C" void tarv_destroy_map_string(char* text) { free(text); }
