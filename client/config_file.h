// Reading configuration files of name=value lines, and the two text helpers
// the reader is built from.
#ifndef TARV_CONFIG_FILE_H
#define TARV_CONFIG_FILE_H

// Cuts text in place at its first "=": name receives the text before it and
// value the text after it. Without "=" (or for a NULL text) both receive NULL.
void split(char* text, char** name, char** value);

// Moves *text past its leading white space and overwrites its trailing white
// space with NULs, in place.
void trim(char** text);

#endif
