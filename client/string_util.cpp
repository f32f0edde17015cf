/*
 * Copies a C string, terminator included, into memory from tarv_malloc.
 */
#include "string_util.h"

#include <cstring>

#include "alloc_hook.h"

char* tarv_strdup(const char* text) {
  // The extra byte lets one memcpy copy the terminator.
  size_t size = strlen(text) + 1;
  char* copy = static_cast<char*>(tarv_malloc(size));
  if (copy != nullptr) memcpy(copy, text, size);
  return copy;
}
