// The bucket layer of TarvMap: 256 singly linked lists, newest pair first.
#include <cstdlib>
#include <cstring>

#include "alloc_hook.h"
#include "map_internal.h"
#include "string_util.h"

unsigned char hash(const char* name) {
  // An 8-bit accumulator that wraps: the bucket is the byte sum modulo 256.
  unsigned char sum = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    sum = static_cast<unsigned char>(sum + *p);
  }
  return sum;
}

void free_node(TarvNodeTag* node) {
  free(node->name);
  free(node->value);
  free(node);
}

int tarv_hash_insert(TarvNodeTag** hashtable, const char* name, const char* value) {
  // Everything is allocated before the bucket is touched, so a failure leaves
  // the table exactly as it was.
  char* name_copy = tarv_strdup(name);
  if (name_copy == nullptr) return -1;
  char* value_copy = tarv_strdup(value);
  if (value_copy == nullptr) {
    free(name_copy);
    return -1;
  }
  TarvNodeTag* node = static_cast<TarvNodeTag*>(tarv_malloc(sizeof(TarvNodeTag)));
  if (node == nullptr) {
    free(name_copy);
    free(value_copy);
    return -1;
  }
  unsigned char bucket = hash(name);
  node->name = name_copy;
  node->value = value_copy;
  node->next = hashtable[bucket];
  hashtable[bucket] = node;
  return 0;
}

TarvNodeTag* tarv_hash_find(TarvNodeTag** hashtable, const char* name) {
  for (TarvNodeTag* node = hashtable[hash(name)]; node != nullptr; node = node->next) {
    if (strcmp(node->name, name) == 0) return node;
  }
  return nullptr;
}

void tarv_hash_delete(TarvNodeTag** hashtable, const char* name) {
  TarvNodeTag** link = &hashtable[hash(name)];
  for (TarvNodeTag* node = *link; node != nullptr; link = &node->next, node = *link) {
    if (strcmp(node->name, name) == 0) {
      *link = node->next;
      free_node(node);
      return;
    }
  }
}

void tarv_hash_delete_all(TarvNodeTag** hashtable) {
  for (int bucket = 0; bucket < TARV_HASH_SIZE; ++bucket) {
    TarvNodeTag* node = hashtable[bucket];
    while (node != nullptr) {
      TarvNodeTag* next = node->next;
      free_node(node);
      node = next;
    }
    hashtable[bucket] = nullptr;
  }
}

void tarv_hash_find_next(TarvNodeTag** hashtable, TarvPosition* position) {
  // A cursor without a node (a new map's, or one that ran off the end) starts
  // at bucket 0, so a never-started iteration behaves like a started one.
  bool on_pair = position->index != -1 && position->node != nullptr;
  if (on_pair && position->node->next != nullptr) {
    position->node = position->node->next;
    return;
  }
  for (int bucket = on_pair ? position->index + 1 : 0; bucket < TARV_HASH_SIZE; ++bucket) {
    if (hashtable[bucket] != nullptr) {
      position->index = bucket;
      position->node = hashtable[bucket];
      return;
    }
  }
  position->index = -1;
  position->node = nullptr;
}
