// Notice of another process letting go of a file's lock. A lock (flock) that
// is released wakes no one who merely tries it now and then, but every
// holder of the log's lock closes its descriptor right after releasing it,
// and the kernel tells of each close of a descriptor of the file (inotify).
// A waiter that sleeps until the next close therefore tries the lock again
// as soon as it may be free, as a blocked waiter would be woken, while its
// wait stays its own to end.
#ifndef TARV_FILE_CLOSE_WATCH_H
#define TARV_FILE_CLOSE_WATCH_H

#include <cstdint>

class FileCloseWatch {
 public:
  // Watches the file open at `fd` (the file itself, whatever its name is
  // now). Without a watch (no read access, the user's inotify instances
  // used up, no /proc) the waiter sleeps in short steps instead.
  explicit FileCloseWatch(int fd);
  ~FileCloseWatch();
  FileCloseWatch(const FileCloseWatch&) = delete;
  FileCloseWatch& operator=(const FileCloseWatch&) = delete;

  bool watching() const { return notices_ >= 0; }

  // Returns at the next close of a descriptor of the file since the last
  // call (at once when one came meanwhile), or after `nanoseconds`.
  void wait(int64_t nanoseconds);

 private:
  int notices_ = -1;
};

#endif
