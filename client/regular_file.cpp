#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool is_regular(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// The non-blocking flag served only the open: reads and writes of the file
// go on as usual, also on filesystems that would honour the flag.
bool clear_non_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

int tarv_open_regular_file(const char* path, int flags, mode_t mode) {
  const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (!is_regular(fd)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (!clear_non_blocking(fd)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
