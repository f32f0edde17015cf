// The log file's creation, locking and whole appends, safe among processes
// that share it.
#include "log_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "log.h"
#include "log_names.h"
#include "regular_file.h"

namespace {

constexpr char FILESTART_ENTRY[] = "TARVELON LOG FILE";
// The log path (256), ".new.", a process id and a counter, and the
// terminator.
constexpr size_t PRIVATE_NAME_SIZE = 256 + tarv_log_names::kPrivateSuffixMax + 1;
constexpr int MAX_PRIVATE_NAMES = tarv_log_names::kPrivateNames;
// A missing log is made again at most this often for one entry; each retry
// means another process archived the file that was just made.
constexpr int MAX_OPEN_ATTEMPTS = 100;
constexpr mode_t LOG_FILE_MODE = 0666;  // narrowed by the umask, as fopen does
constexpr char NEWLINE[] = "\n";

// Creates a private file beside the log, named "<path>.new.<pid>.<n>", for
// writing; -1 when none can be made.
int create_private_file(const char* path, char* name) {
  for (int counter = 0; counter < MAX_PRIVATE_NAMES; ++counter) {
    int length = snprintf(name, PRIVATE_NAME_SIZE, "%s%s%ld.%d", path,
                          tarv_log_names::kPrivateInfix, static_cast<long>(getpid()), counter);
    if (length < 0 || static_cast<size_t>(length) >= PRIVATE_NAME_SIZE) return -1;
    int fd = tarv_open_regular_file(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, LOG_FILE_MODE);
    // A name left behind by an ended process of the same id: take the next.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// One write of the parts (writev). Only a write interrupted before it wrote
// anything is made again: after a count cut short the next write would begin
// at the file-size limit, and the kernel answers that with SIGXFSZ, which
// ends the process (PHP leaves it at its default action). The bytes written
// go to *written; false when the parts were not written whole.
bool write_once(int fd, const iovec* parts, int count, size_t length, size_t* written) {
  ssize_t result = 0;
  do {
    result = writev(fd, parts, count);
  } while (result < 0 && errno == EINTR);
  *written = result < 0 ? 0 : static_cast<size_t>(result);
  return *written == length;
}

// Whether `length` more bytes after the file's `size` bytes stay within the
// process's file-size limit. The caller holds the file's lock, so the size is
// where the appending write begins (an outside truncation only makes more
// room).
bool fits_size_limit(off_t size, size_t length) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const uint64_t used = static_cast<uint64_t>(size);
  return used <= limit.rlim_cur && length <= limit.rlim_cur - used;
}

// Removes a partly written text from the end of the file. Never lengthens the
// file: an outside truncation may have shortened it meanwhile.
void cut_back(int fd, off_t size) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_size <= size) return;
  while (ftruncate(fd, size) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool tarv_append_whole_at(int fd, off_t size, const char* text, size_t length, off_t* offset,
                          bool break_first) {
  const iovec parts[] = {{const_cast<char*>(NEWLINE), break_first ? 1u : 0u},
                         {const_cast<char*>(text), length}};
  const size_t total = parts[0].iov_len + length;
  // A text that would end past the limit is lost whole, without a write.
  if (!fits_size_limit(size, total)) return false;
  size_t written = 0;
  const bool complete = write_once(fd, parts, 2, total, &written);
  // An appending write leaves the descriptor's offset at the end of what it
  // wrote, so the text began `written` bytes before it.
  const off_t end = lseek(fd, 0, SEEK_CUR);
  const off_t start = end < 0 ? -1 : end - static_cast<off_t>(written);
  if (complete) {
    if (offset != nullptr) *offset = start;
    return true;
  }
  if (written > 0 && start >= 0) cut_back(fd, start);
  return false;
}

bool tarv_append_whole(int fd, const char* text, size_t length, off_t* offset) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  return tarv_append_whole_at(fd, status.st_size, text, length, offset, false);
}

int tarv_move_without_replacing(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Filesystems that cannot rename without replacing get a hard link and an
  // unlink, which cannot replace either.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (link(from, to) != 0) return -1;
  if (unlink(from) != 0) {
    int error = errno;
    unlink(to);  // the file stays where it was, under one name
    errno = error;
    return -1;
  }
  return 0;
}

bool tarv_write_file_start(int fd) {
  size_t length = 0;
  char* entry = tarv_format_log_entry(TARV_LT_FILESTART, FILESTART_ENTRY, &length);
  if (entry == nullptr) return false;
  const bool written = tarv_append_whole(fd, entry, length, nullptr);
  free(entry);
  return written;
}

LogFileStart tarv_start_log_file(const char* path) {
  char name[PRIVATE_NAME_SIZE];
  int fd = create_private_file(path, name);
  if (fd < 0) return LogFileStart::FAILED;
  const bool written = tarv_write_file_start(fd);
  close(fd);
  if (!written) {
    unlink(name);
    return LogFileStart::LOST;
  }
  if (tarv_move_without_replacing(name, path) == 0) return LogFileStart::CREATED;
  const int error = errno;
  unlink(name);
  return error == EEXIST ? LogFileStart::EXISTED : LogFileStart::FAILED;
}

bool tarv_log_file_still_named(int fd, const char* path) {
  struct stat opened {}, named {};
  return fstat(fd, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

bool tarv_log_ends_inside_line(int fd, off_t size) {
  char last = '\n';
  return size > 0 && pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

int tarv_open_log_file(const char* path) {
  // Read access serves only the look at the file's last byte (a torn
  // entry); a log this process may only write to is written without it.
  const int fd = tarv_open_regular_file(path, O_RDWR | O_APPEND);
  if (fd >= 0 || errno != EACCES) return fd;
  return tarv_open_regular_file(path, O_WRONLY | O_APPEND);
}

int tarv_open_log_for_append(const char* path) {
  for (int attempt = 0; attempt < MAX_OPEN_ATTEMPTS; ++attempt) {
    // An entry for a path that is no regular file is lost, as for one that
    // cannot be opened.
    const int fd = tarv_open_log_file(path);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Missing: never yet made, or archived by another process just now.
    const LogFileStart started = tarv_start_log_file(path);
    if (started == LogFileStart::FAILED || started == LogFileStart::LOST) return -1;
  }
  return -1;
}
