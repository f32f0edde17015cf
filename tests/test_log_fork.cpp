// The log's cross-process lock and fork(): a child forked by another thread
// while the log holds its lock inherits the locked descriptor, and must not
// keep the lock through it once the log is done with it.
//
// This program replaces flock() for the library's objects linked into it: an
// armed call forks a child right after taking an exclusive lock, exactly in
// the window where another thread's fork would fall. The child only sleeps
// (until it is killed), holding its inherited descriptors open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "log.h"
#include "startup.h"
#include "transaction.h"

namespace fs = std::filesystem;

namespace {

bool gForkWhenLocked = false;
pid_t gSleepingChild = -1;
// A descriptor of the file that was locked when the child forked, opened
// apart from the locked one (so it holds no lock), for finding the file
// again after it was renamed.
int gLockedFile = -1;

// A new open file description of the file that `fd` refers to.
int reopen(int fd) {
  return open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

extern "C" int flock(int fd, int operation) {
  const int result = static_cast<int>(syscall(SYS_flock, fd, operation));
  if (result != 0 || (operation & LOCK_EX) == 0 || !gForkWhenLocked) return result;
  gForkWhenLocked = false;
  gSleepingChild = fork();
  if (gSleepingChild == 0) {
    alarm(60);  // ends it should the test never kill it
    for (;;) pause();
  }
  gLockedFile = reopen(fd);
  return result;
}

namespace {

// Whether another process can take the lock of the file that `file` refers
// to at once.
bool lock_is_free(int file) {
  pid_t checker = fork();
  if (checker == 0) {
    int fd = reopen(file);
    if (fd < 0) _exit(2);
    _exit(syscall(SYS_flock, fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  if (checker < 0 || waitpid(checker, &status, 0) != checker || !WIFEXITED(status)) return false;
  return WEXITSTATUS(status) == 0;
}

class LogLockAfterFork : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(gTarvLogMutex, nullptr); }
  void TearDown() override { end_case(); }

  // A new log directory whose log file holds `text`.
  void start_case(const std::string& text, int maximum_size) {
    char pattern[] = "/tmp/tarv-log-fork-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "tarv.log", std::ios::binary | std::ios::trunc) << text;
    memset(&transaction_, 0, sizeof transaction_);
    snprintf(transaction_.settings.log_file_path, sizeof transaction_.settings.log_file_path,
             "%s", (dir_ / "tarv.log").c_str());
    transaction_.settings.log_maximum_size = maximum_size;
    transaction_.log_ready = true;
  }

  // Kills the sleeping child and removes the log directory.
  void end_case() {
    gForkWhenLocked = false;
    if (gSleepingChild > 0) {
      kill(gSleepingChild, SIGKILL);
      waitpid(gSleepingChild, nullptr, 0);
    }
    gSleepingChild = -1;
    if (gLockedFile >= 0) close(gLockedFile);
    gLockedFile = -1;
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
    dir_.clear();
  }

  fs::path dir_;
  TarvTransaction transaction_;
};

struct Case {
  const char* name;
  const char* log;  // the file before the call
  int maximum_size;
  bool prepare;  // the preparation, else one entry
};

// Every place where the log takes the lock: measuring a file, beginning an
// empty one, archiving a full one, and every entry, also one that finds the
// file emptied.
const Case CASES[] = {
    {"preparation of a file with entries", "entry\n", 10, true},
    {"preparation of an empty file", "", 10, true},
    {"preparation that archives", "entry\n", 0, true},
    {"entry into a file with entries", "entry\n", 10, false},
    {"entry into an emptied file", "", 10, false},
};

TEST_F(LogLockAfterFork, ChildForkedWhileTheLockIsHeldDoesNotKeepIt) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    end_case();
    start_case(c.log, c.maximum_size);
    gForkWhenLocked = true;
    if (c.prepare) {
      EXPECT_EQ(tarv_prepare_log(&transaction_), ERR_OK);
    } else {
      tarv_log(&transaction_, TARV_LT_ERROR, "28 : Operation timed out");
    }
    ASSERT_GT(gSleepingChild, 0) << "no lock was taken";
    // The child still sleeps with the descriptor it inherited.
    ASSERT_EQ(waitpid(gSleepingChild, nullptr, WNOHANG), 0);
    ASSERT_GE(gLockedFile, 0);
    EXPECT_TRUE(lock_is_free(gLockedFile));
  }
}

}  // namespace
