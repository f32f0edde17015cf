// The holder of a flock lock, from /proc/locks and /proc/<pid>/task.
#include "lock_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "line_reader.h"

namespace {

constexpr char LOCKS[] = "/proc/locks";

struct Holder {
  int pid = 0;
  bool exclusive = false;
};

// One line of /proc/locks ("1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0
// EOF"): the holder when it is a flock lock on the file. Lines of waiters
// ("1: -> FLOCK ...") are no holders.
bool holder_in(const char* line, dev_t dev, ino_t ino, Holder* holder) {
  char kind[16], mode[16], access[16];
  int pid = 0;
  unsigned major_number = 0, minor_number = 0;
  unsigned long inode = 0;
  if (sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%lu", kind, mode, access, &pid,
             &major_number, &minor_number, &inode) != 7)
    return false;
  if (strcmp(kind, "FLOCK") != 0 || inode != ino || major_number != major(dev) ||
      minor_number != minor(dev))
    return false;
  holder->pid = pid;
  holder->exclusive = strcmp(access, "WRITE") == 0;
  return true;
}

// The one exclusive holder's pid; 0 when there is none, -1 when there are
// several (a shared lock) or the list cannot be read.
int exclusive_holder(dev_t dev, ino_t ino) {
  FILE* locks = fopen(LOCKS, "re");
  if (locks == nullptr) return -1;
  int holders = 0;
  Holder found;
  {
    LineReader reader(locks);
    for (LineReader::Result result; (result = reader.next()) != LineReader::END;) {
      Holder holder;
      if (result == LineReader::LINE && holder_in(reader.line(), dev, ino, &holder)) {
        found = holder;
        ++holders;
      }
    }
  }
  fclose(locks);
  if (holders == 0) return 0;
  return holders == 1 && found.exclusive && found.pid > 0 ? found.pid : -1;
}

// The state letter of /proc/<pid>/task/<tid>/stat: after the command's
// closing parenthesis, which the command itself may contain.
char thread_state(int pid, const char* tid) {
  char path[sizeof "/proc//task//stat" + 3 * sizeof(int) + NAME_MAX];
  snprintf(path, sizeof path, "/proc/%d/task/%s/stat", pid, tid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return 0;
  text[length] = '\0';
  const char* end = strrchr(text, ')');
  return end != nullptr && end[1] == ' ' ? end[2] : 0;
}

// Whether a thread of the process runs, is ready to, or waits for a device.
bool process_at_work(int pid) {
  char path[32];
  snprintf(path, sizeof path, "/proc/%d/task", pid);
  DIR* threads = opendir(path);
  if (threads == nullptr) return false;
  bool at_work = false;
  while (const dirent* thread = readdir(threads)) {
    if (thread->d_name[0] == '.') continue;
    const char state = thread_state(pid, thread->d_name);
    if (state == 'R' || state == 'D') {
      at_work = true;
      break;
    }
  }
  closedir(threads);
  return at_work;
}

}  // namespace

LockHolder tarv_lock_holder(int fd, int* holder) {
  *holder = -1;
  struct stat status {};
  if (fstat(fd, &status) != 0) return LockHolder::IDLE;
  const int pid = exclusive_holder(status.st_dev, status.st_ino);
  *holder = pid;
  if (pid == 0) return LockHolder::FREE;
  if (pid == getpid()) return LockHolder::THIS_PROCESS;
  return pid > 0 && process_at_work(pid) ? LockHolder::AT_WORK : LockHolder::IDLE;
}
