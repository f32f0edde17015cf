// Preparation of the log file at the start of a logged transaction: measure
// the file, move it aside under a time-stamped name once it exceeds the size
// limit, and begin a new file with the file-start entry.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "log.h"
#include "startup.h"
#include "transaction.h"

namespace {

constexpr char FILESTART_ENTRY[] = "TARVELON LOG FILE";
constexpr int64_t MB = 1048576;  // bytes of one unit of the size limit
constexpr size_t ARCHIVE_TIMESTAMP_SIZE = 16;  // 15 characters and the terminator
// The log path (256), ".", the stamp (15), "." and a counter of up to 4 digits.
constexpr size_t ARCHIVE_NAME_SIZE = 280;
// Archivings within one second get the names "<path>.<stamp>.1", ".2", ...
constexpr int MAX_ARCHIVE_COUNTER = 9999;

// The size of the log file in bytes; the file is created when missing.
TarvLogError measure_log_file(const char* path, int64_t* size) {
  FILE* file = fopen(path, "a+");
  if (file == nullptr) return ERR_FOPEN;
  off_t end = -1;
  if (fseeko(file, 0, SEEK_END) == 0) end = ftello(file);
  fclose(file);
  if (end < 0) return ERR_FSEEK;
  *size = static_cast<int64_t>(end);
  return ERR_OK;
}

// Gives the file at from the new name to without ever replacing a file that
// has that name already; errno is EEXIST then. Filesystems that cannot
// rename without replacing get a hard link and an unlink, which cannot
// replace either.
int move_without_replacing(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (link(from, to) != 0) return -1;
  if (unlink(from) != 0) {
    int error = errno;
    unlink(to);  // the log stays where it was, under one name
    errno = error;
    return -1;
  }
  return 0;
}

// "<path>.<stamp>" first; "<path>.<stamp>.<counter>" when that name is taken.
bool build_archive_name(char* name, const char* path, const char* stamp, int counter) {
  int length = counter == 0
                   ? snprintf(name, ARCHIVE_NAME_SIZE, "%s.%s", path, stamp)
                   : snprintf(name, ARCHIVE_NAME_SIZE, "%s.%s.%d", path, stamp, counter);
  return length > 0 && static_cast<size_t>(length) < ARCHIVE_NAME_SIZE;
}

// Moves the log file aside under the first free archive name.
bool archive_log_file(const char* path) {
  char stamp[ARCHIVE_TIMESTAMP_SIZE];
  get_formatted_time(ARCHIVE_TIMESTAMP, stamp, sizeof stamp);
  char name[ARCHIVE_NAME_SIZE];
  for (int counter = 0; counter <= MAX_ARCHIVE_COUNTER; ++counter) {
    if (!build_archive_name(name, path, stamp, counter)) return false;
    if (move_without_replacing(path, name) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

// Holds the log mutex throughout, so that no entry of another thread falls
// between an archiving and the file-start entry of the new file.
TarvLogError tarv_prepare_log(TarvTransaction* transaction) {
  TARVCPP_MUTEX lock(gTarvLogMutex);
  const char* path = transaction->settings.log_file_path;

  int64_t size = 0;
  TarvLogError result = measure_log_file(path, &size);
  if (result != ERR_OK) return result;

  // 64-bit arithmetic: limits of 2048 MB and more exceed 32 bits.
  const int64_t limit = static_cast<int64_t>(transaction->settings.log_maximum_size) * MB;
  if (size > limit) {
    if (!archive_log_file(path)) return ERR_RENAME;
    size = 0;
  }
  if (size == 0) tarv_log(transaction, TARV_LT_FILESTART, FILESTART_ENTRY);
  return ERR_OK;
}

const char* tarv_get_log_error(TarvLogError error) {
  switch (error) {
    case ERR_OK:
      return "No log error.";
    case ERR_FOPEN:
      return "Failed to open log file during preparation.";
    case ERR_FSEEK:
      return "Failed to seek to end of log file during preparation.";
    case ERR_RENAME:
      return "Failed to archive log file.";
  }
  return "Unknown log error code.";
}
