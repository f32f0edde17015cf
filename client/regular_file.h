// Opening a file by name only when it is a regular file. The library reads
// and appends to files whose paths come from configuration; a FIFO at such a
// path would block the open (while the log lock is held, every logging
// thread with it), and a device would take or give endless data.
#ifndef TARV_REGULAR_FILE_H
#define TARV_REGULAR_FILE_H

#include <sys/types.h>

// A descriptor for `path`, opened with `flags` (and `mode` when the flags
// create the file), close-on-exec and never as a controlling terminal; -1
// when it cannot be opened or is no regular file (errno EINVAL then). The
// open does not wait, so a FIFO cannot block it, and the type is checked on
// the opened descriptor, so the path cannot be swapped in between.
int tarv_open_regular_file(const char* path, int flags, mode_t mode = 0);

#endif
