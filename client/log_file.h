// The log file as several processes share it. Every entry goes out in one
// write on an O_APPEND descriptor, so entries of other processes never fall
// inside it; a log file only ever appears with its FILESTART entry already
// in it, so no entry can land in a file that lacks one.
#ifndef TARV_LOG_FILE_H
#define TARV_LOG_FILE_H

#include <cstddef>

// The whole text of one entry (for "TRANSTART " with the empty line and the
// rule before it) in a malloc'd buffer; its length in *length. NULL when
// memory runs out.
char* tarv_format_log_entry(const char* type, const char* data, size_t* length);

// Writes the text with as few writes as the system allows (one for a
// regular file); false when a write fails.
bool tarv_write_log_text(int fd, const char* text, size_t length);

// Writes the FILESTART entry that begins every log file; false when it
// cannot be formatted or written.
bool tarv_write_file_start(int fd);

enum class LogFileStart { CREATED, EXISTED, FAILED };

// Makes the log file at `path` appear whole, holding its FILESTART entry: the
// entry is written to a private file beside it, which then takes the log's
// name without ever replacing a file. EXISTED when another process made the
// log first (its file begins with its own FILESTART entry).
LogFileStart tarv_start_log_file(const char* path);

// A descriptor for appending to the log file, created (with its FILESTART
// entry) when missing; -1 when it cannot be opened.
int tarv_open_log_for_append(const char* path);

// Gives the file at `from` the name `to` without ever replacing a file that
// has that name already; errno is EEXIST then.
int tarv_move_without_replacing(const char* from, const char* to);

#endif
