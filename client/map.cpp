// The public TarvMap functions: creation, additions under the map's add
// behaviour, lookups, removal and iteration with the map's single cursor.
// Setting the add behaviour is in map_behavior.c.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "alloc_hook.h"
#include "map_internal.h"
#include "string_util.h"

namespace {

static_assert(sizeof(TarvAddBehavior) == sizeof(int), "the behaviour field is an int in C");

// The add behaviour as the map holds it. A C caller may store any int in the
// field (all but keep-current and overwrite act as no-check); read through
// the enum type, a value outside the enum's range is undefined in C++, so the
// field is only ever read as an int.
int stored_add_behavior(const TarvMap* map) {
  int behavior;
  memcpy(&behavior, &map->add_behavior, sizeof behavior);
  return behavior;
}

// True when adding `added` bytes keeps total_length within its 32 bits.
bool length_fits(const TarvMap* map, size_t added) {
  return map->total_length >= 0 && added <= static_cast<size_t>(INT_MAX - map->total_length);
}

int overwrite_value(TarvMap* map, TarvNodeTag* node, const char* value) {
  size_t old_length = strlen(node->value);
  size_t new_length = strlen(value);
  if (new_length > old_length && !length_fits(map, new_length - old_length)) return -1;
  char* copy = tarv_strdup(value);
  if (copy == nullptr) return -1;
  map->total_length = static_cast<int>(map->total_length - old_length + new_length);
  free(node->value);
  node->value = copy;
  return 0;
}

int insert_pair(TarvMap* map, const char* name, const char* value) {
  size_t added = strlen(name) + strlen(value);
  if (map->num_entries == INT_MAX || !length_fits(map, added)) return -1;
  if (tarv_hash_insert(map->hashtable, name, value) != 0) return -1;
  map->num_entries += 1;
  map->total_length += static_cast<int>(added);
  return 0;
}

// Moves the cursor off a pair that is about to be freed, back to the pair
// before it in iteration order (or before the first pair), so that the next
// tarv_get_next continues with the pair that followed the removed one.
void step_cursor_back_from(TarvMap* map, const TarvNodeTag* removed) {
  int bucket = map->position.index;
  TarvNodeTag* previous = nullptr;
  for (TarvNodeTag* node = map->hashtable[bucket]; node != removed; node = node->next) {
    previous = node;
  }
  while (previous == nullptr && --bucket >= 0) {
    for (TarvNodeTag* node = map->hashtable[bucket]; node != nullptr; node = node->next) {
      previous = node;
    }
  }
  map->position.index = previous != nullptr ? bucket : -1;
  map->position.node = previous;
}

void store_cursor_pair(const TarvMap* map, const char** name, const char** value) {
  if (map->position.index != -1) {
    *name = map->position.node->name;
    *value = map->position.node->value;
  } else {
    *name = nullptr;
    *value = nullptr;
  }
}

}  // namespace

extern "C" {

TarvMap* tarv_create_map(void) {
  TarvMap* map = static_cast<TarvMap*>(tarv_malloc(sizeof(TarvMap)));
  if (map != nullptr) memset(map, 0, sizeof(TarvMap));
  return map;
}

void tarv_destroy_map(TarvMap* map) {
  if (map == nullptr) return;
  tarv_hash_delete_all(map->hashtable);
  map->num_entries = 0;
  map->total_length = 0;
  free(map);
}

int tarv_add(TarvMap* map, const char* name, const char* value) {
  if (map == nullptr || name == nullptr || value == nullptr) return 0;
  const int behavior = stored_add_behavior(map);
  if (behavior == TARV_AB_KEEP_CURRENT || behavior == TARV_AB_OVERWRITE) {
    TarvNodeTag* present = tarv_hash_find(map->hashtable, name);
    if (present != nullptr) {
      if (behavior == TARV_AB_KEEP_CURRENT) return 0;
      return overwrite_value(map, present, value);
    }
  }
  return insert_pair(map, name, value);
}

void tarv_remove(TarvMap* map, const char* name) {
  if (map == nullptr || name == nullptr) return;
  TarvNodeTag* found = tarv_hash_find(map->hashtable, name);
  if (found == nullptr) return;
  map->num_entries -= 1;
  map->total_length -= static_cast<int>(strlen(name) + strlen(found->value));
  if (map->position.index != -1 && map->position.node == found) step_cursor_back_from(map, found);
  tarv_hash_delete(map->hashtable, name);
}

const char* tarv_get(TarvMap* map, const char* name) {
  if (map == nullptr || name == nullptr) return nullptr;
  TarvNodeTag* found = tarv_hash_find(map->hashtable, name);
  return found != nullptr ? found->value : nullptr;
}

void tarv_get_first(TarvMap* map, const char** name, const char** value) {
  if (map != nullptr) map->position.index = -1;
  tarv_get_next(map, name, value);
}

void tarv_get_next(TarvMap* map, const char** name, const char** value) {
  if (map == nullptr) {
    *name = nullptr;
    *value = nullptr;
    return;
  }
  tarv_hash_find_next(map->hashtable, &map->position);
  store_cursor_pair(map, name, value);
}

int tarv_get_count(TarvMap* map) { return map != nullptr ? map->num_entries : 0; }

}  // extern "C"
