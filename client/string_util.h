// Small string functions shared by the client core.
#ifndef TARV_STRING_UTIL_H
#define TARV_STRING_UTIL_H

// A new malloc'd copy of text (not NULL) with its terminator; NULL when memory
// runs out. The receiver frees it with free.
char* tarv_strdup(const char* text);

// The lower-case form of an ASCII letter; any other byte as it is. ASCII
// only, so that no locale a program sets changes what matches.
inline char tarv_ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when text begins with word, written in lower-case ASCII, in any letter
// case.
inline bool tarv_starts_with_ascii_word(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word)
    if (tarv_ascii_lower(*text) != *word) return false;
  return true;
}

#endif
