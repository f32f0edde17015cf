// The log file as several processes share it. Every entry is appended under
// the file's lock (flock), after the emptied-file check under that same lock,
// so no entry of another process falls inside it or before a file start; an
// entry that a full disk cuts short is cut back, and one that would end past
// the process's file-size limit is not written at all, so the file holds each
// entry whole or not at all. A log file only ever appears with its FILESTART
// entry already in it, and an entry that finds the file emptied under the log
// (logrotate's copytruncate) writes the FILESTART entry first. The lock and
// the bound on its wait: log_lock.h.
#ifndef TARV_LOG_FILE_H
#define TARV_LOG_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "log_lock.h"

// The whole text of one entry (for "TRANSTART " with the empty line and the
// rule before it) in a malloc'd buffer; its length in *length. NULL when
// memory runs out.
char* tarv_format_log_entry(const char* type, const char* data, size_t* length);

// Appends the text to the end of the file (opened with O_APPEND), whole or
// not at all, with one write: a text that would end past the process's
// file-size limit (RLIMIT_FSIZE) is not written, and a write cut short (a
// full disk) is cut back to where the text began, never continued. True
// when it was written; `*offset`, when given, is then where it began (-1 if
// unknown). The caller holds the file's lock, so that nothing else of the
// log's is appended meanwhile and the file's size is the place of the write.
bool tarv_append_whole(int fd, const char* text, size_t length, off_t* offset);

// As tarv_append_whole, for a caller that has just measured the locked file
// (`size` bytes); with `break_first`, a line break goes before the text in
// the same write, and `*offset` is where that break is.
bool tarv_append_whole_at(int fd, off_t size, const char* text, size_t length, off_t* offset,
                          bool break_first);

// Whether the file (`size` bytes) ends inside a line: the torn end of an
// entry whose writer was killed while writing it (entries reach megabytes).
// One byte is read; a descriptor without read access finds nothing torn.
bool tarv_log_ends_inside_line(int fd, off_t size);

// Appends the FILESTART entry that begins every log file, whole or not at
// all; false when it cannot be formatted or written.
bool tarv_write_file_start(int fd);

// LOST: the FILESTART entry could not be written (a full disk), so no file
// was made; like any entry that cannot be written, that is no failure.
enum class LogFileStart { CREATED, EXISTED, LOST, FAILED };

// Makes the log file at `path` appear whole, holding its FILESTART entry: the
// entry is written to a private file beside it, which then takes the log's
// name without ever replacing a file. EXISTED when another process made the
// log first (its file begins with its own FILESTART entry).
LogFileStart tarv_start_log_file(const char* path);

// The log file at `path` opened for appending, and for reading where its
// mode allows (to see its last byte); -1 when it cannot be opened or is no
// regular file.
int tarv_open_log_file(const char* path);

// A descriptor for appending to the log file, created (with its FILESTART
// entry) when missing; -1 when it cannot be opened or made.
int tarv_open_log_for_append(const char* path);

// Appends one entry's text to the log at `path` under the file's lock,
// beginning an emptied file with its FILESTART entry first, and on a line of
// its own after the torn end of an entry whose writer was killed; false when
// the entry is lost (the file cannot be opened, locked or written).
// `clock` is the transaction's waiting for the lock so far.
bool tarv_append_log_entry(const char* path, const char* text, size_t length,
                           TarvLogLockClock* clock);

// True while the descriptor's file still has the log's name.
bool tarv_log_file_still_named(int fd, const char* path);

// Gives the file at `from` the name `to` without ever replacing a file that
// has that name already; errno is EEXIST then.
int tarv_move_without_replacing(const char* from, const char* to);

#endif
