// The file provider: reads a key file whole. Only a regular file of bounded
// size is read, so a FIFO cannot block a signature and a device such as
// /dev/zero cannot fill memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cert_kit_internal.h"

namespace {

// Far above any real PKCS#12 key file (a few kilobytes).
constexpr off_t MAX_KEY_FILE_SIZE = 1024 * 1024;

// The descriptor names a regular file no larger than the bound. Checked on
// the opened descriptor, so the file cannot be swapped after the check.
bool isAcceptableFile(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= MAX_KEY_FILE_SIZE;
}

// Reads to the end, failing when the file grows beyond the bound meanwhile.
bool readBounded(int fd, Bytes& contents) {
  unsigned char chunk[8192];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (contents.size() + static_cast<size_t>(got) > static_cast<size_t>(MAX_KEY_FILE_SIZE))
      return false;
    contents.insert(contents.end(), chunk, chunk + got);
  }
}

// Closes the descriptor however the reading ends, also when growing the
// contents throws.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int FileIoProvider::readFile(const char* path, Bytes& contents) const {
  if (path == nullptr) return CERTKIT_E_IO;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type check
  // then refuses it. Reads of a regular file never block on the flag.
  OpenFile file(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd() < 0) return CERTKIT_E_IO;
  contents.clear();
  bool read_whole = isAcceptableFile(file.fd()) && readBounded(file.fd(), contents);
  if (!read_whole) contents.clear();
  return read_whole ? 0 : CERTKIT_E_IO;
}
