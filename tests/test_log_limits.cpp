// The log under what the process meets from outside: a file-size limit with
// SIGXFSZ at its default action (as PHP leaves it), a lock on the log held by
// another process, and an entry torn by a writer that was killed. Whole
// transactions run against the gateway simulator, each in a child process of
// its own, so that a process the kernel ends shows as such. And the log
// under the library's own writers alone, whose queue for the lock must never
// be taken for a holder that is stuck.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <map>
#include <vector>

#include "end_to_end_support.h"
#include "log.h"
#include "log_file.h"
#include "transaction.h"
#include "wait_alarm.h"

namespace fs = std::filesystem;

namespace {

using e2e::Pairs;
using simtest::GatewaySimulator;
using Clock = std::chrono::steady_clock;

constexpr char kHeadPattern[] = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} +\d+ (.{10}) > )";

std::string read_file(const fs::path& path) { return simtest::read_whole_file(path.string()); }

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Head {
  size_t offset;     // where the entry begins (a transaction start: its empty line)
  std::string type;  // the ten characters of its type
};

// The entries of a log: every line that is an entry's head, in order.
std::vector<Head> heads_of(const std::string& text) {
  static const std::regex head(kHeadPattern);
  std::vector<Head> heads;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // A head is in a line's first 60 characters; data lines may be huge.
    const size_t length = std::min<size_t>(60, end == std::string::npos ? text.size() - at : end - at);
    const std::string line = text.substr(at, length);
    std::smatch match;
    if (std::regex_search(line, match, head)) {
      const bool rule = match[1] == TARV_LT_TRANSTART;
      heads.push_back({rule ? at - 81 : at, match[1]});
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return heads;
}

std::vector<std::string> types_of(const std::string& text) {
  std::vector<std::string> types;
  for (const Head& head : heads_of(text)) types.push_back(head.type);
  return types;
}

// Waits for a child; its exit code, or -(signal) when a signal ended it.
int wait_for(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

class LogLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(simulator_.started()) << simulator_.output();
    char pattern[] = "/tmp/tarv-log-limits-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    log_ = dir_ / "tarv.log";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  Pairs config() const {
    return e2e::with(e2e::simulator_config(simulator_), {{"enableLog", "true"},
                                                         {"logDirectory", dir_.string()},
                                                         {"logFilename", "tarv.log"}});
  }

  // A transaction whose log is ready, for entries written directly.
  TarvTransaction logging_transaction(int maximum_size) const {
    TarvTransaction transaction;
    memset(&transaction, 0, sizeof transaction);
    snprintf(transaction.settings.log_file_path, sizeof transaction.settings.log_file_path, "%s",
             log_.c_str());
    transaction.settings.log_maximum_size = maximum_size;
    transaction.log_ready = true;
    return transaction;
  }

  // Runs one transaction in a child process under the file-size limit
  // (`limit` bytes; RLIM_INFINITY for none) with SIGXFSZ at its default
  // action; the transaction's status, or -(signal) when the process died.
  int run_limited(rlim_t limit) const {
    const Pairs settings = config();
    const pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit lowered {};
      getrlimit(RLIMIT_FSIZE, &lowered);
      lowered.rlim_cur = limit;
      if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) _exit(100);
      _exit(e2e::run(settings, {{"merchantReferenceCode", "limit"},
                                {"card_accountNumber", "4111111111111111"},
                                {"amount", "3.00"}})
                .status);
    }
    return child > 0 ? wait_for(child) : -1000;
  }

  GatewaySimulator simulator_;
  fs::path dir_;
  fs::path log_;
};

// The file-size limit met at each place of a transaction's log: the entries
// that would end past it are lost whole, without a write, so the kernel never
// raises SIGXFSZ; the process lives and returns the transaction's status, and
// the file ends in a whole entry, never past the limit.
TEST_F(LogLimits, FileSizeLimitCostsEntriesNeverTheProcess) {
  ASSERT_EQ(run_limited(RLIM_INFINITY), 0);
  const std::string whole = read_file(log_);
  const std::vector<Head> heads = heads_of(whole);
  ASSERT_GE(heads.size(), 5u) << whole;
  auto offset_of = [&](const char* type) {
    for (const Head& head : heads)
      if (head.type == type) return head.offset;
    ADD_FAILURE() << "no " << type << " entry in\n" << whole;
    return size_t{0};
  };
  // Less than the shortest head (38 bytes): no later entry fits either.
  constexpr size_t kInside = 30;
  const struct {
    const char* name;
    size_t limit;
    std::string earlier;  // the file before the transaction
  } cases[] = {
      {"inside the file start", kInside, ""},
      {"inside the transaction start", offset_of(TARV_LT_TRANSTART) + kInside, ""},
      {"inside the request", offset_of(TARV_LT_REQUEST) + kInside, ""},
      {"inside the reply", offset_of(TARV_LT_REPLY) + kInside, ""},
      {"the configuration ends exactly at the limit", offset_of(TARV_LT_REQUEST), ""},
      {"file already at the limit", 64, std::string(63, 'e') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    if (!c.earlier.empty()) write_file(log_, c.earlier);
    EXPECT_EQ(run_limited(c.limit), 0);
    const std::string text = fs::exists(log_) ? read_file(log_) : "";
    EXPECT_LE(text.size(), c.limit);
    if (!text.empty()) {
      EXPECT_EQ(text.back(), '\n') << text;
    }
    if (!c.earlier.empty()) {
      EXPECT_EQ(text, c.earlier);
      continue;
    }
    // The entries that fit, in order, each whole: the file is the first
    // entries of the unlimited run's, to the byte in length.
    const std::vector<std::string> types = types_of(text);
    const std::vector<Head> fitted = heads_of(whole);
    ASSERT_LE(types.size(), fitted.size());
    for (size_t n = 0; n < types.size(); ++n) EXPECT_EQ(types[n], fitted[n].type);
    const size_t expected = types.size() < fitted.size() ? fitted[types.size()].offset : whole.size();
    EXPECT_EQ(text.size(), expected) << text;
  }
}

// Another process holding a lock on the log. SHARED_ASLEEP as `flock -s
// tarv.log sleep 15` by a user who may only read it does: a shared lock,
// held until released. EXCLUSIVE_STOPPED: a writer stopped (SIGSTOP, a
// debugger) while it holds the lock. EXCLUSIVE_AT_WORK: a holder that runs
// for `busy_seconds` without changing the file, then lets go, as a writer
// whose write waits for a saturated disk.
enum class Holding { SHARED_ASLEEP, EXCLUSIVE_STOPPED, EXCLUSIVE_AT_WORK };

class LockHolder {
 public:
  explicit LockHolder(const fs::path& path, Holding holding = Holding::SHARED_ASLEEP,
                      double busy_seconds = 0) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) hold(path, holding, busy_seconds, ready[1]);
    close(ready[1]);
    char byte;
    holding_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~LockHolder() { release(); }

  bool holding() const { return holding_; }
  void release() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  [[noreturn]] static void hold(const fs::path& path, Holding holding, double busy_seconds,
                                int ready) {
    const int fd = open(path.c_str(), O_RDONLY);
    const int operation = holding == Holding::SHARED_ASLEEP ? LOCK_SH : LOCK_EX;
    if (fd < 0 || flock(fd, operation) != 0) _exit(1);
    if (write(ready, "r", 1) != 1) _exit(1);
    alarm(60);  // ends it should the test never release it
    if (holding == Holding::EXCLUSIVE_STOPPED) raise(SIGSTOP);
    if (holding == Holding::EXCLUSIVE_AT_WORK) {
      const Clock::time_point begun = Clock::now();
      while (std::chrono::duration<double>(Clock::now() - begun).count() < busy_seconds) {
      }
      _exit(0);
    }
    for (;;) pause();
  }

  pid_t pid_ = -1;
  bool holding_ = false;
};

double seconds_since(Clock::time_point begun) {
  return std::chrono::duration<double>(Clock::now() - begun).count();
}

// The transaction's time for waiting for the log's lock, and the margin for
// the rest of its work on a loaded machine.
constexpr double kLockBudget = TARV_LOG_LOCK_BUDGET_NS / 1e9;
constexpr double kMargin = 0.7;

// A whole transaction whose log's lock another process holds for far longer
// than the transaction's time for waiting: the transaction returns its status
// within about that time, its entries lost; once the lock is released the
// next transaction's entries are written.
TEST_F(LogLimits, TransactionReturnsWithinTheLockBudgetWhileAnotherHoldsTheLog) {
  // The transaction's own time, which a slow build (a sanitizer's) draws out.
  const Clock::time_point first = Clock::now();
  ASSERT_EQ(e2e::run(config(), {{"amount", "1.00"}}).status, 0);
  const double unheld = seconds_since(first);
  const std::string before = read_file(log_);
  {
    LockHolder holder(log_);
    ASSERT_TRUE(holder.holding());
    const Clock::time_point begun = Clock::now();
    EXPECT_EQ(e2e::run(config(), {{"amount", "2.00"}}).status, 0);
    EXPECT_LT(seconds_since(begun), unheld + kLockBudget + kMargin);
    EXPECT_EQ(read_file(log_), before);
  }
  ASSERT_EQ(e2e::run(config(), {{"amount", "3.00"}}).status, 0);
  const std::string after = read_file(log_);
  EXPECT_EQ(after.compare(0, before.size(), before), 0);
  const std::vector<std::string> types = types_of(after.substr(before.size()));
  ASSERT_FALSE(types.empty()) << after;
  EXPECT_EQ(types.front(), TARV_LT_TRANSTART);
  EXPECT_EQ(types.back(), TARV_LT_TRANSTATUS);
}

// Two threads, each a transaction of many entries, while another process
// holds the log's lock: each transaction waits no more than its time for
// waiting in all, however many entries it has, and the threads wait side by
// side, not one behind the other's wait. Once the lock is released, entries
// are written again at once, though those transactions' time is spent.
TEST_F(LogLimits, EntriesOfThreadsWaitForAHeldLockWithinTheBudgetInAll) {
  constexpr int kThreads = 2;
  constexpr int kEntries = 8;
  write_file(log_, "");
  TarvTransaction transactions[kThreads];
  for (TarvTransaction& transaction : transactions) {
    memset(&transaction, 0, sizeof transaction);
    snprintf(transaction.settings.log_file_path, sizeof transaction.settings.log_file_path, "%s",
             log_.c_str());
    transaction.settings.log_maximum_size = 10;
  }
  ASSERT_EQ(tarv_prepare_log(&transactions[0]), ERR_OK);  // the file start
  const std::string before = read_file(log_);
  {
    LockHolder holder(log_);
    ASSERT_TRUE(holder.holding());
    double taken[kThreads] = {};
    const Clock::time_point begun = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        TarvTransaction* transaction = &transactions[t];
        EXPECT_EQ(tarv_prepare_log(transaction), ERR_OK);
        transaction->log_ready = true;
        tarv_log_transaction_start(transaction);
        for (int n = 0; n < kEntries; ++n) tarv_log(transaction, TARV_LT_ERROR, "7 : Failed to connect");
        taken[t] = seconds_since(begun);
      });
    for (std::thread& thread : threads) thread.join();
    for (double seconds : taken) {
      EXPECT_GT(seconds, kLockBudget * 0.9);
      EXPECT_LT(seconds, kLockBudget + kMargin);
    }
    EXPECT_EQ(read_file(log_), before);
  }
  const Clock::time_point released = Clock::now();
  for (TarvTransaction& transaction : transactions)
    tarv_log(&transaction, TARV_LT_TRANSTATUS, "TARV_S_OK");
  EXPECT_LT(seconds_since(released), kMargin);
  EXPECT_EQ(types_of(read_file(log_)),
            (std::vector<std::string>{TARV_LT_FILESTART, TARV_LT_TRANSTATUS, TARV_LT_TRANSTATUS}));
}

// A holder that is stuck (asleep, stopped) costs a transaction its time for
// waiting and the entry; a holder at work, though it changes nothing in the
// file, is waited for until it lets go: the time for waiting runs only while
// the holder seems stuck. Such a holder is waited for up to the ceiling, in
// all, over the transaction.
TEST_F(LogLimits, AHolderAtWorkIsWaitedForAStuckOneCostsItsSecond) {
  constexpr double kBusy = 2.5;
  constexpr int64_t kCeilingLeftNs = 300000000;
  const struct {
    const char* name;
    Holding holding;
    int64_t waited_before;  // the transaction's waiting for the lock so far
    bool written;
    double seconds;  // the entry's wait, about
  } cases[] = {
      {"shared, asleep", Holding::SHARED_ASLEEP, 0, false, kLockBudget},
      {"exclusive, stopped", Holding::EXCLUSIVE_STOPPED, 0, false, kLockBudget},
      {"exclusive, at work", Holding::EXCLUSIVE_AT_WORK, 0, true, kBusy},
      {"at work past the ceiling", Holding::EXCLUSIVE_AT_WORK,
       TARV_LOG_LOCK_CEILING_NS - kCeilingLeftNs, false, kCeilingLeftNs / 1e9},
  };
  TarvTransaction transaction = logging_transaction(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
    transaction.log_lock_clock.waited_ns = c.waited_before;
    const std::string before = read_file(log_);
    LockHolder holder(log_, c.holding, kBusy);
    ASSERT_TRUE(holder.holding());
    const Clock::time_point begun = Clock::now();
    tarv_log(&transaction, TARV_LT_ERROR, "7 : Failed to connect");
    const double seconds = seconds_since(begun);
    EXPECT_GT(seconds, c.seconds * 0.9);
    EXPECT_LT(seconds, c.seconds + kMargin);
    const std::string after = read_file(log_);
    EXPECT_EQ(after.size() > before.size(), c.written) << after;
  }
}

volatile sig_atomic_t gProgramHandlerCalls = 0;
void program_handler(int) { gProgramHandlerCalls = gProgramHandlerCalls + 1; }

// A program that has the wait's alarm signal for itself, with its own
// handler or blocked in the thread, keeps it: the library polls for the lock
// instead, within the same time, and the program's handler is never called.
TEST_F(LogLimits, AProgramsUseOfTheAlarmSignalIsLeftAlone) {
  const int alarm_signal = tarv_wait_alarm_signal();
  TarvTransaction transaction = logging_transaction(10);
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "blocked in the thread" : "the program's handler");
    struct sigaction programs {}, before {};
    programs.sa_handler = program_handler;
    sigemptyset(&programs.sa_mask);
    sigset_t mask, old_mask;
    sigemptyset(&mask);
    sigaddset(&mask, alarm_signal);
    if (blocked)
      ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &mask, &old_mask), 0);
    else
      ASSERT_EQ(sigaction(alarm_signal, &programs, &before), 0);
    gProgramHandlerCalls = 0;
    ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
    {
      LockHolder holder(log_);
      ASSERT_TRUE(holder.holding());
      const Clock::time_point begun = Clock::now();
      tarv_log(&transaction, TARV_LT_ERROR, "7 : Failed to connect");
      EXPECT_GT(seconds_since(begun), kLockBudget * 0.9);
      EXPECT_LT(seconds_since(begun), kLockBudget + kMargin);
    }
    EXPECT_EQ(gProgramHandlerCalls, 0);
    struct sigaction after {};
    ASSERT_EQ(sigaction(alarm_signal, nullptr, &after), 0);
    if (blocked) {
      sigset_t pending;
      sigpending(&pending);
      EXPECT_FALSE(sigismember(&pending, alarm_signal)) << "an alarm was sent";
      pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    } else {
      EXPECT_TRUE(after.sa_handler == program_handler);
      sigaction(alarm_signal, &before, nullptr);
    }
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Kills a process in the middle of writing an entry of 64 MiB (SIGKILL, as
// the OOM killer or a stuck worker's end do); true when the file was left
// ending inside that entry. The kill comes as soon as the file grows, while
// the one write is still copying.
bool kill_a_writer_mid_entry(TarvTransaction* transaction, const fs::path& log) {
  const uintmax_t size = fs::file_size(log);
  const pid_t writer = fork();
  if (writer == 0) {
    const std::string data(64 << 20, 'A');
    tarv_log(transaction, TARV_LT_REQUEST, data.c_str());
    _exit(0);
  }
  const Clock::time_point begun = Clock::now();
  while (fs::file_size(log) == size && seconds_since(begun) < 10) {
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  const std::string text = read_file(log);
  return text.size() > size && text.back() != '\n';
}

// An entry torn by a killed writer stays, on a line of its own; the next
// entry begins a new line: a transaction start with its empty line and rule,
// any other entry with its head.
TEST_F(LogLimits, EntryAfterATornEntryBeginsOnItsOwnLine) {
  TarvTransaction transaction = logging_transaction(1000);
  const std::string kRule(79, '=');
  const struct {
    const char* name;
    bool killed;       // torn by a killed writer, else written so by hand
    const char* type;  // the entry written after it
  } cases[] = {
      {"by hand, then a transaction start", false, TARV_LT_TRANSTART},
      {"by hand, then an error", false, TARV_LT_ERROR},
      {"killed writer, then a transaction start", true, TARV_LT_TRANSTART},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
    std::string torn;
    if (c.killed) {
      bool killed = false;
      for (int attempt = 0; attempt < 10 && !killed; ++attempt)
        killed = kill_a_writer_mid_entry(&transaction, log_);
      ASSERT_TRUE(killed) << "no writer was killed in the middle of its entry";
      const std::string text = read_file(log_);
      torn = text.substr(text.rfind('\n') + 1);
    } else {
      torn = "2024-03-01 14:02:07 4242 REQUEST    > \ncard_accountNumber=4111xx";
      std::ofstream(log_, std::ios::binary | std::ios::app) << torn;
      torn = torn.substr(torn.find('\n') + 1);
    }
    tarv_log(&transaction, c.type, "");
    tarv_log(&transaction, TARV_LT_TRANSTATUS, "TARV_S_OK");

    const std::vector<std::string> lines = lines_of(read_file(log_));
    const bool rule = std::string(c.type) == TARV_LT_TRANSTART;
    ASSERT_GE(lines.size(), rule ? 6u : 4u);
    const size_t at = lines.size() - (rule ? 5 : 3);
    EXPECT_TRUE(lines[at] == torn) << lines[at].substr(0, 80);
    if (rule) {
      EXPECT_EQ(lines[at + 1], "");
      EXPECT_EQ(lines[at + 2], kRule);
    }
    EXPECT_EQ(types_of(lines[lines.size() - 2] + "\n"), std::vector<std::string>{c.type});
    EXPECT_EQ(types_of(lines.back() + "\n"), std::vector<std::string>{TARV_LT_TRANSTATUS});
  }
}

// A file that ends in a torn entry is given the line break that ends it
// before it is archived, so that the archives and the log read one after the
// other (cat, zcat, grep over tarv.log*) keep the torn part off the next
// file's FILESTART line.
TEST_F(LogLimits, TornEndIsEndedBeforeTheFileIsArchived) {
  TarvTransaction transaction = logging_transaction(1000);
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed writer" : "by hand");
    for (const fs::directory_entry& file : fs::directory_iterator(dir_)) fs::remove(file.path());
    transaction.settings.log_maximum_size = 1000;
    ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);
    if (killed) {
      bool torn = false;
      for (int attempt = 0; attempt < 10 && !torn; ++attempt)
        torn = kill_a_writer_mid_entry(&transaction, log_);
      ASSERT_TRUE(torn) << "no writer was killed in the middle of its entry";
    } else {
      std::ofstream(log_, std::ios::binary | std::ios::app) << "2024-03-01 14:02:07 4242 REQUEST"
                                                            << "    > \ncard_accountNumber=4111xx";
    }
    const std::string torn = read_file(log_);
    transaction.settings.log_maximum_size = 0;  // archives every file with entries
    ASSERT_EQ(tarv_prepare_log(&transaction), ERR_OK);

    std::vector<fs::path> archives;
    for (const fs::directory_entry& file : fs::directory_iterator(dir_))
      if (file.path() != log_) archives.push_back(file.path());
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(read_file(archives[0]) == torn + "\n") << "the archive is not the torn file ended";
    EXPECT_EQ(types_of(read_file(log_)), std::vector<std::string>{TARV_LT_FILESTART});
  }
}

}  // namespace

namespace {

// The first `count` processors of those this process may run on.
cpu_set_t first_processors(int count) {
  cpu_set_t allowed, chosen;
  CPU_ZERO(&chosen);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return chosen;
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen);
  return chosen;
}

// Spends `microseconds` of the calling thread's processor time.
void spend_processor_time(long microseconds) {
  timespec begun{}, now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begun);
  do {
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  } while ((now.tv_sec - begun.tv_sec) * 1000000L + (now.tv_nsec - begun.tv_nsec) / 1000 <
           microseconds);
}

// One writer process: `transactions` logged transactions of the shape a
// real one has (preparation, start and configuration, a large request, the
// reply, the status), on the given processors; exits 0 when every
// preparation succeeded.
[[noreturn]] void write_transactions(const fs::path& log, size_t request_bytes, int transactions,
                                     const cpu_set_t& processors, int start) {
  sched_setaffinity(0, sizeof processors, &processors);
  TarvTransaction transaction;
  memset(&transaction, 0, sizeof transaction);
  snprintf(transaction.settings.log_file_path, sizeof transaction.settings.log_file_path, "%s",
           log.c_str());
  transaction.settings.log_maximum_size = 1;
  const std::string request = "merchantReferenceCode=own-load\ndescription=" +
                              std::string(request_bytes, 'x') + "\n";
  char byte;
  if (read(start, &byte, 1) < 0) _exit(3);
  for (int n = 0; n < transactions; ++n) {
    // A transaction's own work, masking and signing its request, takes
    // processor time in proportion to the request's size.
    spend_processor_time(request_bytes / 100);
    if (tarv_prepare_log(&transaction) != ERR_OK) _exit(2);
    transaction.log_ready = true;
    tarv_log_transaction_start(&transaction);
    tarv_log(&transaction, TARV_LT_REQUEST, request.c_str());
    tarv_log(&transaction, TARV_LT_REPLY, "decision=ACCEPT\nreasonCode=100\n");
    tarv_log(&transaction, TARV_LT_TRANSTATUS, "TARV_S_OK");
  }
  _exit(0);
}

// The entries of every type in the log and its archives.
std::map<std::string, int> entries_in(const fs::path& dir) {
  std::map<std::string, int> counts;
  for (const fs::directory_entry& file : fs::directory_iterator(dir))
    for (const std::string& type : types_of(read_file(file.path()))) ++counts[type];
  return counts;
}

}  // namespace

// Nothing but the library's own writers take the log's lock: many
// processes, entries of megabytes, few processors, the file archived all the
// while. However long the queue for the lock grows, no entry is lost: the
// time for waiting guards against a holder that is stuck, and writers that
// keep the file changing are not stuck.
TEST(LogOwnLoad, WritersOfTheLibraryAloneLoseNoEntry) {
  constexpr int kTransactions = 4;
  const struct {
    int processes;
    size_t request_bytes;
    int processors;
  } rows[] = {
      {64, 4 << 20, 1},
      {32, 3584 << 10, 3},
      {64, 64 << 10, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.processes << " processes, " << row.request_bytes
                                    << " bytes, " << row.processors << " processors");
    char pattern[] = "/tmp/tarv-log-own-load-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const cpu_set_t processors = first_processors(row.processors);
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> writers;
    for (int p = 0; p < row.processes; ++p) {
      const pid_t writer = fork();
      if (writer == 0) {
        close(start[1]);
        write_transactions(dir / "tarv.log", row.request_bytes, kTransactions, processors,
                           start[0]);
      }
      if (writer > 0) writers.push_back(writer);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t writer : writers) EXPECT_EQ(wait_for(writer), 0);
    std::map<std::string, int> counts = entries_in(dir);
    const int expected = row.processes * kTransactions;
    for (const char* type : {TARV_LT_TRANSTART, TARV_LT_CONFIG, TARV_LT_REQUEST, TARV_LT_REPLY,
                             TARV_LT_TRANSTATUS})
      EXPECT_EQ(counts[type], expected) << type;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
}
