// Preparation of the log file at the start of a logged transaction: measure
// the file, move it aside under a time-stamped name once it exceeds the size
// limit, and begin a new file with the file-start entry. Several processes
// may share the file: the measuring and archiving happen under an exclusive
// lock on the file itself, and a file that another process archived
// meanwhile is left alone and the new one measured instead.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "log.h"
#include "log_file.h"
#include "log_names.h"
#include "startup.h"
#include "transaction.h"

namespace {

constexpr int64_t MB = 1048576;  // bytes of one unit of the size limit
// The stamp's characters and the terminator.
constexpr size_t ARCHIVE_TIMESTAMP_SIZE = tarv_log_names::kArchiveStampLength + 1;
// The log path (256), ".", the stamp, "." and the counter, and the terminator.
constexpr size_t ARCHIVE_NAME_SIZE = 256 + tarv_log_names::kArchiveSuffixMax + 1;
// Archivings within one second get the names "<path>.<stamp>.1", ".2", ...
constexpr int MAX_ARCHIVE_COUNTER = tarv_log_names::kArchiveCounterMax;
// Each retry means another process archived the file just opened.
constexpr int MAX_PREPARE_ATTEMPTS = 1000;
// The locked preparation found the file gone from its name: open again.
constexpr int RETRY = -1;

// "<path>.<stamp>" first; "<path>.<stamp>.<counter>" when that name is taken.
bool build_archive_name(char* name, const char* path, const char* stamp, int counter) {
  int length = counter == 0
                   ? snprintf(name, ARCHIVE_NAME_SIZE, "%s.%s", path, stamp)
                   : snprintf(name, ARCHIVE_NAME_SIZE, "%s.%s.%d", path, stamp, counter);
  return length > 0 && static_cast<size_t>(length) < ARCHIVE_NAME_SIZE;
}

enum class Archived { MOVED, VANISHED, FAILED };

// Moves the log file aside under the first free archive name. VANISHED when
// no file has the log's name any more: an outside rotation (logrotate's
// default method renames the log) took it since it was measured, and there
// is nothing left to archive.
Archived archive_log_file(const char* path) {
  char stamp[ARCHIVE_TIMESTAMP_SIZE];
  get_formatted_time(ARCHIVE_TIMESTAMP, stamp, sizeof stamp);
  char name[ARCHIVE_NAME_SIZE];
  for (int counter = 0; counter <= MAX_ARCHIVE_COUNTER; ++counter) {
    if (!build_archive_name(name, path, stamp, counter)) return Archived::FAILED;
    if (tarv_move_without_replacing(path, name) == 0) return Archived::MOVED;
    if (errno == ENOENT) return Archived::VANISHED;
    if (errno != EEXIST) return Archived::FAILED;
  }
  return Archived::FAILED;
}

// A file that ends inside a line (an entry whose writer was killed) gets
// the line break that ends its torn part before it is archived: read one
// after the other, the archive's last line and the next file's FILESTART
// stay apart. Should the break not fit (a full disk, a file-size limit) the
// file is archived as it is.
void end_last_line(int fd, off_t size) {
  if (tarv_log_ends_inside_line(fd, size)) tarv_append_whole_at(fd, size, "\n", 1, nullptr, false);
}

// Measures and, past the limit, archives the opened log file, under the
// file's lock. Every process archives only under this lock and only the
// file that still has the log's name, so no two processes archive one file,
// nor one a file that another just began.
int prepare_locked_file(int fd, const char* path, int64_t limit) {
  if (!tarv_log_file_still_named(fd, path)) return RETRY;
  struct stat status {};
  if (fstat(fd, &status) != 0) return ERR_FSEEK;
  const int64_t size = static_cast<int64_t>(status.st_size);
  if (size > limit) {
    end_last_line(fd, status.st_size);
    const Archived archived = archive_log_file(path);
    // A log that vanished needs no archive: the new one is begun as after
    // another process's archiving.
    if (archived == Archived::VANISHED) return RETRY;
    if (archived == Archived::FAILED) return ERR_RENAME;
    // The new file appears with its file start; when another process's
    // entry made it first, it has its own.
    tarv_start_log_file(path);
    return ERR_OK;
  }
  if (size == 0) {
    // An empty file (made by someone else, or emptied): its file start,
    // under the lock so that no other process writes one too. Should it
    // find no room, the first entry that does begins the file.
    tarv_write_file_start(fd);
  }
  return ERR_OK;
}

// A lock that another holds past the transaction's time for waiting leaves
// the file unmeasured this time, and the transaction goes on: the next
// transaction measures it.
int prepare_opened_file(int fd, const char* path, int64_t limit, TarvLogLockClock* clock) {
  const LogLock lock = tarv_lock_log_file(fd, path, clock);
  if (lock == LogLock::BUSY) return ERR_OK;
  if (lock == LogLock::FAILED) return ERR_FOPEN;
  const int result = prepare_locked_file(fd, path, limit);
  tarv_unlock_log_file(fd);
  return result;
}

}  // namespace

// Holds the log mutex throughout (but while it sleeps between tries of a
// lock that another holds), so that the threads of this process prepare one
// at a time. The transaction's time for waiting for the lock starts here.
TarvLogError tarv_prepare_log(TarvTransaction* transaction) {
  TARVCPP_MUTEX lock(gTarvLogMutex);
  transaction->log_lock_clock = TarvLogLockClock{};
  const char* path = transaction->settings.log_file_path;
  // 64-bit arithmetic: limits of 2048 MB and more exceed 32 bits.
  const int64_t limit = static_cast<int64_t>(transaction->settings.log_maximum_size) * MB;

  for (int attempt = 0; attempt < MAX_PREPARE_ATTEMPTS; ++attempt) {
    // Only a regular file is a log: anything else (a FIFO, a device) fails
    // the preparation at once instead of blocking every logging thread.
    int fd = tarv_open_log_file(path);
    if (fd < 0) {
      if (errno != ENOENT) return ERR_FOPEN;
      LogFileStart started = tarv_start_log_file(path);
      if (started == LogFileStart::FAILED) return ERR_FOPEN;
      // A file just begun needs nothing more; one that another process
      // began meanwhile is measured like any other. A file start that
      // cannot be written (a full disk) is lost like any entry and fails
      // nothing: the first entry with room begins the file.
      if (started != LogFileStart::EXISTED) return ERR_OK;
      continue;
    }
    int result = prepare_opened_file(fd, path, limit, &transaction->log_lock_clock);
    close(fd);
    if (result != RETRY) return static_cast<TarvLogError>(result);
  }
  return ERR_FOPEN;
}

const char* tarv_get_log_error(TarvLogError error) {
  switch (error) {
    case ERR_OK:
      return "No log error.";
    case ERR_FOPEN:
      return "Failed to open log file during preparation.";
    case ERR_FSEEK:
      return "Failed to seek to end of log file during preparation.";
    case ERR_RENAME:
      return "Failed to archive log file.";
  }
  return "Unknown log error code.";
}
