// Taking the log file's lock within the transaction's time for waiting.
#include "log_lock.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "lock_holder.h"
#include "log.h"
#include "wait_alarm.h"

namespace {

// Without an alarm (the program uses its signal) the lock is tried again
// after sleeps of 50 us, doubling up to 2 ms: soon at first, since the lock
// is usually handed over within tens of microseconds, and no more than a
// few hundred tries a second while a stuck holder keeps it.
constexpr int64_t FIRST_PAUSE_NS = 50000;
constexpr int64_t LAST_PAUSE_NS = 2000000;
// While the holder seems at work the thread waits with the log mutex held,
// in stretches of this length between looks at the holder.
constexpr int64_t HELD_STRETCH_NS = 50000000;
// Stretches shorter than this (a poll's, one that another signal ended)
// are looked at together: a look reads the kernel's list of locks.
constexpr int64_t LOOK_INTERVAL_NS = 10000000;

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One flock call: with LOCK_NB a try, without it a wait in the kernel's
// queue that the alarm's signal ends (BUSY then).
LogLock lock_once(int fd, int operation) {
  if (flock(fd, operation) == 0) return LogLock::TAKEN;
  return errno == EWOULDBLOCK || errno == EINTR ? LogLock::BUSY : LogLock::FAILED;
}

LogLock try_lock(int fd) {
  LogLock lock;
  // A try that a signal interrupts is made again at once.
  while ((lock = lock_once(fd, LOCK_EX | LOCK_NB)) == LogLock::BUSY && errno == EINTR) {
  }
  return lock;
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

// What a look after a stretch of waiting found: whether the holder seemed
// idle (it changed nothing in the file and holds the lock still, without
// being at work), which holder that was, and whether to wait on with the
// log mutex released: past an idle holder, and behind another thread of
// this process, which took the lock while waiting with the mutex released
// and needs the mutex back to finish. The list of locks is read only when
// the file is unchanged.
struct Look {
  bool idle;
  int holder;
  bool release_mutex;
};

Look look_at_holder(int fd, FileChanges* changes) {
  if (changes->changed()) return {false, 0, false};
  int pid = 0;
  const LockHolder holder = tarv_lock_holder(fd, &pid);
  if (holder == LockHolder::THIS_PROCESS) return {false, pid, true};
  const bool idle = holder == LockHolder::IDLE;
  return {idle, pid, idle};
}

// The time a holder seemed stuck. A writer at work can be caught idle for
// a moment (between two of its system calls, waiting its turn for a lock of
// the kernel's); a stuck holder stays so. So a stretch after which the
// holder seemed idle counts only once the next look finds the same holder
// idle still, and then with the stretch before it.
class StuckTime {
 public:
  // The time to count for the stretch that the look ended.
  int64_t judge(const Look& look, int64_t stretch) {
    if (!look.idle) {
      pending_ = 0;
      idle_holder_ = 0;
      return 0;
    }
    if (look.holder != idle_holder_) {
      idle_holder_ = look.holder;
      pending_ = stretch;
      return 0;
    }
    const int64_t stuck = pending_ + stretch;
    pending_ = 0;
    return stuck;
  }

 private:
  int idle_holder_ = 0;
  int64_t pending_ = 0;
};

// Waits in the kernel's queue until the lock is had or the alarm comes.
LogLock wait_in_queue(int fd, WaitAlarm* alarm, int64_t nanoseconds) {
  alarm->arm(nanoseconds);
  const LogLock lock = lock_once(fd, LOCK_EX);
  alarm->arm(0);
  return lock;
}

// A sleep and a try, for a thread without an alarm; `*pause` is the next
// sleep.
LogLock sleep_and_try(int fd, int64_t nanoseconds, int64_t* pause) {
  timespec sleep{0, static_cast<long>(*pause < nanoseconds ? *pause : nanoseconds)};
  while (nanosleep(&sleep, &sleep) != 0 && errno == EINTR) {
  }
  *pause = *pause * 2 < LAST_PAUSE_NS ? *pause * 2 : LAST_PAUSE_NS;
  return try_lock(fd);
}

// One stretch of waiting. While the holder seems at work the thread keeps
// the log mutex, as a plain blocking wait does: the process's other threads
// wait for the mutex rather than in the file's queue, so each process has
// one waiter there, and they do not build their entries (up to megabytes)
// all at once, taking the processors from the holder. Once the holder
// seems stuck the mutex is released while waiting, so that each of those
// threads waits within its own transaction's time, not behind this one.
LogLock wait_for_lock(int fd, WaitAlarm* alarm, int64_t left, bool release_mutex,
                      int64_t* pause) {
  if (alarm->ready() && !release_mutex)
    return wait_in_queue(fd, alarm, left < HELD_STRETCH_NS ? left : HELD_STRETCH_NS);
  TarvLogMutexPause released;
  if (alarm->ready()) return wait_in_queue(fd, alarm, left);
  return sleep_and_try(fd, left, pause);
}

}  // namespace

LogLock tarv_lock_log_file(int fd, const char* path, TarvLogLockClock* clock) {
  LogLock lock = try_lock(fd);
  if (lock != LogLock::BUSY) return lock;
  WaitAlarm alarm;
  FileChanges changes(fd, path);
  int64_t pause = FIRST_PAUSE_NS;
  bool release_mutex = false;
  StuckTime stuck;
  // The time since the last look, which the next look judges, its own
  // time included.
  int64_t since = monotonic_ns();
  for (int64_t left; (left = time_left(*clock) - (monotonic_ns() - since)) > 0;) {
    lock = wait_for_lock(fd, &alarm, left, release_mutex, &pause);
    const int64_t now = monotonic_ns();
    // A stretch that ended in the holder's release had no stuck holder.
    if (lock != LogLock::BUSY) {
      clock->waited_ns += now - since;
      return lock;
    }
    if (now - since < LOOK_INTERVAL_NS && now - since < time_left(*clock)) continue;
    const Look look = look_at_holder(fd, &changes);
    const int64_t looked = monotonic_ns();
    clock->waited_ns += looked - since;
    clock->stuck_ns += stuck.judge(look, looked - since);
    since = looked;
    // Once released, the mutex stays so for the rest of this wait.
    release_mutex = release_mutex || look.release_mutex;
  }
  return LogLock::BUSY;
}

void tarv_unlock_log_file(int fd) { flock(fd, LOCK_UN); }
