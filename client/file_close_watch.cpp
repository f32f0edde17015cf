// The inotify watch of one file's closes.
#include "file_close_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

// Descriptors opened for writing (every writer of the log) and for reading
// (a reader's `flock -s`, which the reader ends by closing).
constexpr uint32_t CLOSES = IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
// Room for the notices that piled up since the last wait; more are read at
// the next.
constexpr size_t NOTICES_SIZE = 4096;

// Reads and drops the notices waiting, so that the next wait waits for a
// new one.
void drain(int notices) {
  alignas(inotify_event) char buffer[NOTICES_SIZE];
  while (read(notices, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

FileCloseWatch::FileCloseWatch(int fd) {
  notices_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notices_ < 0) return;
  // The descriptor's own link names the opened file even after another
  // process has archived it under a new name.
  char link[32];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  if (inotify_add_watch(notices_, link, CLOSES) < 0) {
    close(notices_);
    notices_ = -1;
  }
}

FileCloseWatch::~FileCloseWatch() {
  if (notices_ >= 0) close(notices_);
}

void FileCloseWatch::wait(int64_t nanoseconds) {
  pollfd ready{notices_, POLLIN, 0};
  const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                         static_cast<long>(nanoseconds % 1000000000)};
  // An interrupted wait returns early, like a notice: the caller tries the
  // lock and waits again for what is left of its time.
  if (ppoll(&ready, 1, &timeout, nullptr) > 0) drain(notices_);
}
