// Taking the log file's lock within the transaction's time for waiting.
#include "log_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "file_close_watch.h"
#include "lock_holder.h"
#include "log.h"

namespace {

// Without a watch on the file's closes, the lock is tried again after
// sleeps of 50 us, doubling up to 2 ms: soon at first, since the lock is
// usually handed over within tens of microseconds, and no more than a few
// hundred tries a second while a holder from outside keeps it.
constexpr int64_t FIRST_PAUSE_NS = 50000;
constexpr int64_t LAST_PAUSE_NS = 2000000;

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

LogLock try_lock(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return LogLock::BUSY;
    if (errno != EINTR) return LogLock::FAILED;
  }
  return LogLock::TAKEN;
}

int64_t time_left(const TarvLogLockClock& clock) {
  const int64_t budget = TARV_LOG_LOCK_BUDGET_NS - clock.stuck_ns;
  const int64_t ceiling = TARV_LOG_LOCK_CEILING_NS - clock.waited_ns;
  return budget < ceiling ? budget : ceiling;
}

// What a writer of the log changes while it holds the lock: the length of
// the opened file, and which file has the log's name (an archiving).
class FileChanges {
 public:
  FileChanges(int fd, const char* path) : fd_(fd), path_(path) { look(&size_, &named_); }

  // Whether the file changed since the last call (or the making).
  bool changed() {
    off_t size = -1;
    ino_t named = 0;
    look(&size, &named);
    const bool changed = size != size_ || named != named_;
    size_ = size;
    named_ = named;
    return changed;
  }

 private:
  void look(off_t* size, ino_t* named) const {
    struct stat status {};
    if (fstat(fd_, &status) == 0) *size = status.st_size;
    if (stat(path_, &status) == 0) *named = status.st_ino;
  }

  int fd_;
  const char* path_;
  off_t size_ = -1;
  ino_t named_ = 0;
};

// Whether the holder seemed stuck since the last look: it changed nothing
// in the file and it is not at work now. The list of locks is read only
// when the file is unchanged, which the library's writers seldom leave it.
bool holder_seems_stuck(int fd, FileChanges* changes) {
  return !changes->changed() && !tarv_lock_holder_at_work(fd);
}

// Sleeps until the lock may be free or `nanoseconds` pass, with the log
// mutex released; `*pause` is the next sleep without a watch.
void wait_for_release(FileCloseWatch* closes, int64_t nanoseconds, int64_t* pause) {
  TarvLogMutexPause released;
  if (closes->watching()) {
    closes->wait(nanoseconds);
    return;
  }
  timespec sleep{0, static_cast<long>(*pause < nanoseconds ? *pause : nanoseconds)};
  while (nanosleep(&sleep, &sleep) != 0 && errno == EINTR) {
  }
  *pause = *pause * 2 < LAST_PAUSE_NS ? *pause * 2 : LAST_PAUSE_NS;
}

}  // namespace

LogLock tarv_lock_log_file(int fd, const char* path, TarvLogLockClock* clock) {
  LogLock lock = try_lock(fd);
  if (lock != LogLock::BUSY || time_left(*clock) <= 0) return lock;
  // The watch is set before the next try, so no release falls between the
  // two unseen.
  FileCloseWatch closes(fd);
  FileChanges changes(fd, path);
  int64_t pause = FIRST_PAUSE_NS;
  int64_t since = monotonic_ns();
  while ((lock = try_lock(fd)) == LogLock::BUSY) {
    const int64_t now = monotonic_ns();
    clock->waited_ns += now - since;
    if (holder_seems_stuck(fd, &changes)) clock->stuck_ns += now - since;
    since = now;
    const int64_t left = time_left(*clock);
    if (left <= 0) return lock;
    wait_for_release(&closes, left, &pause);
  }
  // The last stretch ended in the holder's release: no holder was stuck.
  clock->waited_ns += monotonic_ns() - since;
  return lock;
}

void tarv_unlock_log_file(int fd) { flock(fd, LOCK_UN); }
