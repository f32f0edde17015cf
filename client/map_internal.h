// The bucket layer beneath TarvMap and the map text, internal to the client core.
#ifndef TARV_MAP_INTERNAL_H
#define TARV_MAP_INTERNAL_H

#include "safe_fields.h"
#include "tarvelon.h"

int tarv_hash_insert(TarvNodeTag** hashtable, const char* name, const char* value);
TarvNodeTag* tarv_hash_find(TarvNodeTag** hashtable, const char* name);
void tarv_hash_delete(TarvNodeTag** hashtable, const char* name);
void tarv_hash_delete_all(TarvNodeTag** hashtable);
void tarv_hash_find_next(TarvNodeTag** hashtable, TarvPosition* position);
void tarv_hash_get_string(TarvNodeTag** hashtable, char* buffer, const char* separator,
                          bool masked, SafeFields::MessageType type);
unsigned char hash(const char* name);
void free_node(TarvNodeTag* node);

// A new malloc'd text of the map's pairs "name=value" joined by separator,
// values masked for the log when masked is true; NULL for a NULL map or when
// memory runs out.
char* tarv_internal_create_map_string(TarvMap* map, const char* separator, bool masked,
                                      SafeFields::MessageType type);

#endif
