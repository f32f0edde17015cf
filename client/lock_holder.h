// Who holds another process's lock on a file, as far as the kernel tells
// (/proc/locks): a wait for the log's lock must tell a holder that is stuck
// (a reader's `flock -s`, a stopped writer) from one of the library's
// writers at work, which may spend a second and more inside the kernel
// without changing the file (its write waiting for the disk or the journal
// on a machine whose disk is saturated).
#ifndef TARV_LOCK_HOLDER_H
#define TARV_LOCK_HOLDER_H

// What holds the flock lock on the file open at `fd`:
// - FREE: nothing; the lock is being handed from one holder to the next;
// - THIS_PROCESS: another thread of the calling process;
// - AT_WORK: one process, exclusively, of which a thread is running, ready
//   to run or waiting in the kernel for a device (states R and D);
// - IDLE: anything else: a shared lock (the library takes none), a holder
//   that sleeps or is stopped (S, T: `flock`'s command, a process in a
//   debugger or frozen), or a holder that the kernel's lists do not show
//   (another pid namespace) or that cannot be read.
// `*pid` is the one exclusive holder's process id; -1 for a shared lock or
// one that cannot be told.
enum class LockHolder { FREE, THIS_PROCESS, AT_WORK, IDLE };
LockHolder tarv_lock_holder(int fd, int* pid);

#endif
