// The log file as several processes share it. Every entry goes out in one
// write on an O_APPEND descriptor, so entries of other processes never fall
// inside it; a log file only ever appears with its FILESTART entry already
// in it, and an entry that finds the file emptied under the log (logrotate's
// copytruncate) writes the FILESTART entry first, under the file's lock.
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
// entry) when missing, and given its FILESTART entry when found empty; -1
// when it cannot be opened.
int tarv_open_log_for_append(const char* path);

// The lock that orders the processes sharing the log (flock on the opened
// file): taken for measuring, archiving and beginning a file. The unlock is
// explicit, before the descriptor is closed: a child forked meanwhile by
// another thread holds a copy of the descriptor, and would otherwise keep
// the lock for as long as it keeps the copy.
bool tarv_lock_log_file(int fd);
void tarv_unlock_log_file(int fd);

// True while the descriptor's file still has the log's name.
bool tarv_log_file_still_named(int fd, const char* path);

// Gives the file at `from` the name `to` without ever replacing a file that
// has that name already; errno is EEXIST then.
int tarv_move_without_replacing(const char* from, const char* to);

#endif
