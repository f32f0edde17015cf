// The bucket layer beneath TarvMap and the map text, internal to the client core.
#ifndef TARV_MAP_INTERNAL_H
#define TARV_MAP_INTERNAL_H

#include "masking.h"
#include "safe_fields.h"
#include "tarvelon.h"

int tarv_hash_insert(TarvNodeTag** hashtable, const char* name, const char* value);
TarvNodeTag* tarv_hash_find(TarvNodeTag** hashtable, const char* name);
void tarv_hash_delete(TarvNodeTag** hashtable, const char* name);
void tarv_hash_delete_all(TarvNodeTag** hashtable);
void tarv_hash_find_next(TarvNodeTag** hashtable, TarvPosition* position);
// Writes the map's pairs "name=value" joined by separator into buffer, which
// holds the text's length and a terminator, values as the policy
// (TarvValuePolicy flags) shows them.
void tarv_hash_get_string(TarvNodeTag** hashtable, char* buffer, const char* separator,
                          unsigned policy, SafeFields::MessageType type);
unsigned char hash(const char* name);
void free_node(TarvNodeTag* node);

// A new malloc'd text of the map's pairs "name=value" joined by separator,
// in bucket order, values as the policy shows them; NULL for a NULL map, for
// impossible counters or when memory runs out.
char* tarv_create_map_text(TarvMap* map, const char* separator, unsigned policy,
                           SafeFields::MessageType type);

// The same with the values in the clear, or masked by the value rule when
// masked is true.
char* tarv_internal_create_map_string(TarvMap* map, const char* separator, bool masked,
                                      SafeFields::MessageType type);

#endif
