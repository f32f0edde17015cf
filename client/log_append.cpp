// One entry into the log file that several processes share. The entry is
// appended under the file's lock, and the check for a file emptied under the
// log (logrotate's copytruncate) is made under that same lock, so no entry of
// another process can fall between that check and the file start it leads
// to; the file start therefore only ever stands on a file's first line.
#include <sys/stat.h>
#include <unistd.h>

#include "log_file.h"

namespace {

// Each retry means the emptied file found was archived by another process.
constexpr int MAX_APPEND_ATTEMPTS = 100;

enum class Appended { WRITTEN, LOST, REOPEN };

// The entry landed on the first line: an outside truncation, which takes no
// lock, fell between the emptied-file check and the write. Still under the
// lock, the file is begun again: its file start, then the entry.
void begin_again(int fd, const char* text, size_t length) {
  if (ftruncate(fd, 0) != 0) return;
  if (tarv_write_file_start(fd)) tarv_append_whole(fd, text, length, nullptr);
}

// Appends the entry to the locked file. After a torn end the entry begins
// with a line break of its own, so the torn part keeps a line to itself and
// the entry's head (or a transaction start's empty line and rule) begins a
// line as always; the torn part stays, since its bytes may be all that is
// left of that transaction.
Appended append_locked(int fd, const char* path, const char* text, size_t length) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return Appended::LOST;
  off_t offset = -1;
  if (status.st_size == 0) {
    // An empty file that lost the log's name was archived by another
    // process just after its making: the entry belongs in the new log.
    if (!tarv_log_file_still_named(fd, path)) return Appended::REOPEN;
    // Without its file start the file gets no entry either: once there is
    // room again, the next entry begins it.
    if (!tarv_write_file_start(fd)) return Appended::LOST;
    if (!tarv_append_whole(fd, text, length, &offset)) return Appended::LOST;
  } else {
    const bool break_first = tarv_log_ends_inside_line(fd, status.st_size);
    if (!tarv_append_whole_at(fd, status.st_size, text, length, &offset, break_first))
      return Appended::LOST;
  }
  if (offset == 0) begin_again(fd, text, length);
  return Appended::WRITTEN;
}

}  // namespace

bool tarv_append_log_entry(const char* path, const char* text, size_t length,
                           TarvLogLockClock* clock) {
  for (int attempt = 0; attempt < MAX_APPEND_ATTEMPTS; ++attempt) {
    const int fd = tarv_open_log_for_append(path);
    if (fd < 0) return false;
    // Without the lock the entry is lost: written unlocked it could fall
    // between another process's emptied-file check and its file start, and
    // a cut-back could remove another process's entry. So is an entry whose
    // lock another holds past the transaction's time for waiting.
    Appended appended = Appended::LOST;
    if (tarv_lock_log_file(fd, path, clock) == LogLock::TAKEN) {
      appended = append_locked(fd, path, text, length);
      tarv_unlock_log_file(fd);
    }
    close(fd);
    if (appended != Appended::REOPEN) return appended == Appended::WRITTEN;
  }
  return false;
}
