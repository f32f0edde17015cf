// The lock that orders the processes sharing the log file (flock on the
// opened file): taken for measuring, archiving and beginning a file, and for
// every entry. The unlock is explicit, before the descriptor is closed: a
// child forked meanwhile by another thread holds a copy of the descriptor,
// and would otherwise keep the lock for as long as it keeps the copy.
//
// The wait for the lock is bounded against a holder that is stuck (an
// operator's `flock -s`, a backup tool, a writer that was stopped), so that
// it costs entries, never payments. The library's own writers must never
// use up that bound, however long their queue grows: each of them changes
// the file while it holds the lock (an entry makes it longer, an archiving
// gives the log's name to a new file), and is at work meanwhile (running,
// or inside the kernel waiting for the disk). So a transaction's time for
// waiting runs only while the holder seems stuck: the file stays as it was
// and the holder neither runs nor waits for a device. TARV_LOG_LOCK_BUDGET_NS
// of that, in all over the transaction, ends its waiting; a holder at work
// is waited for up to TARV_LOG_LOCK_CEILING_NS in all.
#ifndef TARV_LOG_LOCK_H
#define TARV_LOG_LOCK_H

#include <cstdint>

// One transaction's waiting for the log's lock so far, in nanoseconds: the
// time its holder seemed stuck, and the whole time. Zeroed when the log is
// prepared, at the transaction's start.
struct TarvLogLockClock {
  int64_t stuck_ns;
  int64_t waited_ns;
};

// A second of a holder that seems stuck, in all over one transaction. The
// library's own writers could seem so only when a look falls on a holder
// between two of its system calls that is neither running nor waiting for
// a device: under 64 processes writing 16 MiB entries on one processor,
// none of a transaction's waiting counted.
inline constexpr int64_t TARV_LOG_LOCK_BUDGET_NS = 1000000000;

// The whole wait of one transaction, for a holder at work that never lets
// go. The library's own queue stays below it: 64 processes writing 16 MiB
// entries (the largest, a reply in the signed-messages log) back to back on
// one processor, their disk saturated, kept a transaction waiting 36 s.
inline constexpr int64_t TARV_LOG_LOCK_CEILING_NS = 120000000000;

// BUSY: not had within the transaction's time; once that is spent, each
// lock is tried once, without waiting. While waiting the thread sleeps with
// the log mutex released, so that the process's other threads wait within
// their own transactions' time, not behind this one. `path` is the log's
// name, to see another file take it.
enum class LogLock { TAKEN, BUSY, FAILED };
LogLock tarv_lock_log_file(int fd, const char* path, TarvLogLockClock* clock);
void tarv_unlock_log_file(int fd);

#endif
