// Small string functions shared by the client core.
#ifndef TARV_STRING_UTIL_H
#define TARV_STRING_UTIL_H

// A new malloc'd copy of text (not NULL) with its terminator; NULL when memory
// runs out. The receiver frees it with free.
char* tarv_strdup(const char* text);

#endif
