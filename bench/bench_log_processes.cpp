// Cost of writing each log entry under the log file's lock, as the worker
// processes of a web server share one log: 8, 16 or 32 processes of 4
// threads each write entries at once (and, for contrast, one process of 4
// threads). Two figures pair each round's time of the library's entries:
// - beside a blocking wait for the lock: the same library, with every try of
//   the lock made to wait in the kernel (flock without LOCK_NB, interposed
//   below), as a writer with no bound on its wait would; "blocking_ratio_*";
// - beside the floor: the same entries without the file's lock and its
//   checks, formatted the same way, then appended with an open, one write
//   and a close under the process's log mutex; "ratio_*".
//
// A second argument gives each writer a transaction's own work between its
// transactions: CPU time standing for the signature (about 4 ms with a
// 2048-bit key, bench_sign), spent after every kEntriesPerTransaction
// entries. With it the figure is the one a shop sees: the lock's cost
// within whole transactions, not entries written back to back. A third
// gives the entry's size in KiB (a request with a long description, or a
// diagnostic mode's signed messages and traces).
//
// Each round times the three in rotating order, on a fresh log file, and
// keeps the ratios; "*_median" is the median of the rounds' ratios, "*_min"
// and "*_max" their range. After each round the entries in the library's
// file are counted: "lost" is the sum of those missing over the rounds,
// "lock_wait_max_ms" the longest time one transaction waited for the lock in
// all, and "stuck_max_ms" the longest of that time in which its holder
// seemed stuck (the part that counts against the bound for a stuck holder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench_rounds.h"
#include "log.h"
#include "log_file.h"
#include "startup.h"
#include "transaction.h"

namespace {

constexpr int kThreads = 4;
// Entries per thread: 400 of the small entry; of large ones as many as make
// about 256 MiB for the run, in whole transactions.
constexpr int kEntriesPerThread = 400;
constexpr size_t kBytesPerRun = size_t{256} << 20;
// TRANSTART, CONFIG, REQUEST, REPLY, TRANSTATUS and the file's share of
// FILESTART or an ERROR: about six entries per transaction.
constexpr int kEntriesPerTransaction = 6;

// A masked request of a few pairs, as a REQUEST entry carries it.
const std::string kEntryData =
    "merchantID=benchshop\norderReference=ORDER-2024-000012345\ncurrencyCode=EUR\n"
    "grandTotalAmount=1234.56\npayerGivenName=Joxxxxxne\ncardAccountNumber=4111xxxxxxxx1111\n";

// The entry of a row: the small request, or one of `kib` KiB.
std::string entry_data(long kib) {
  if (kib == 0) return kEntryData;
  return kEntryData + "description=" + std::string(static_cast<size_t>(kib) << 10, 'x') + "\n";
}

int entries_per_thread(int processes, const std::string& data) {
  const size_t fitting = kBytesPerRun / (static_cast<size_t>(processes) * kThreads * data.size());
  const int whole = static_cast<int>(std::min<size_t>(fitting, kEntriesPerThread)) /
                    kEntriesPerTransaction * kEntriesPerTransaction;
  return std::max(whole, kEntriesPerTransaction);
}

using Writer = void (*)(TarvTransaction*, const char*);

// While set, a try of the log's lock waits for it (flock without LOCK_NB):
// the library with an unbounded blocking wait, for the paired figure. Set
// before the writer processes fork.
bool gBlockingLock = false;

}  // namespace

extern "C" int flock(int fd, int operation) {
  if (gBlockingLock) operation &= ~LOCK_NB;
  return static_cast<int>(syscall(SYS_flock, fd, operation));
}

namespace {

// The longest times of one transaction's waiting for the log's lock, in
// all and while the file did not change, over every process of a run:
// shared memory, made before the processes fork.
struct LockWaits {
  std::atomic<int64_t> longest;
  std::atomic<int64_t> longest_stuck;
};
LockWaits* gLockWaits = nullptr;

void note_longest(std::atomic<int64_t>* longest, int64_t value) {
  int64_t known = longest->load();
  while (value > known && !longest->compare_exchange_weak(known, value)) {
  }
}

void note_lock_wait(const TarvLogLockClock& clock) {
  note_longest(&gLockWaits->longest, clock.waited_ns);
  note_longest(&gLockWaits->longest_stuck, clock.stuck_ns);
}

// The entries in the log file: each begins with its head's type.
int count_entries(const std::string& path) {
  const std::string head = std::string(" ") + TARV_LT_REQUEST + " > ";
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  int count = 0;
  char line[512];
  while (fgets(line, sizeof line, file) != nullptr)
    if (strstr(line, head.c_str()) != nullptr) ++count;
  fclose(file);
  return count;
}

void locked_entry(TarvTransaction* transaction, const char* data) {
  tarv_log(transaction, TARV_LT_REQUEST, data);
}

// The floor: the same entry text appended without the file's lock.
void plain_append(TarvTransaction* transaction, const char* data) {
  TARVCPP_MUTEX lock(gTarvLogMutex);
  size_t length = 0;
  char* text = tarv_format_log_entry(TARV_LT_REQUEST, data, &length);
  if (text == nullptr) return;
  const int fd =
      open(transaction->settings.log_file_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (write(fd, text, length) != static_cast<ssize_t>(length)) fprintf(stderr, "short write\n");
    close(fd);
  }
  free(text);
}

// Spends `microseconds` of the calling thread's CPU time.
void work(long microseconds) {
  timespec begun{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begun);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    const long spent =
        (now.tv_sec - begun.tv_sec) * 1000000L + (now.tv_nsec - begun.tv_nsec) / 1000;
    if (spent >= microseconds) return;
  }
}

// One process's threads: each waits until `start` is closed, then writes its
// entries, with `work_us` of work after each transaction's entries.
void run_child(const std::string& path, Writer writer, long work_us, const std::string& data,
               int entries, int start, int ready) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      TarvTransaction transaction;
      memset(&transaction, 0, sizeof transaction);
      snprintf(transaction.settings.log_file_path, sizeof transaction.settings.log_file_path, "%s",
               path.c_str());
      transaction.log_ready = true;
      char byte;
      while (read(start, &byte, 1) < 0) {
      }
      for (int i = 1; i <= entries; ++i) {
        writer(&transaction, data.c_str());
        if (i % kEntriesPerTransaction != 0) continue;
        // The next transaction: its own time for waiting for the lock.
        note_lock_wait(transaction.log_lock_clock);
        transaction.log_lock_clock = TarvLogLockClock{};
        if (work_us > 0) work(work_us);
      }
    });
  if (write(ready, "r", 1) != 1) _exit(1);
  for (std::thread& thread : threads) thread.join();
  _exit(0);
}

// Seconds from releasing every writer until the last process ended; a
// negative value when a process could not be started or failed.
struct Run {
  std::string path;
  int processes;
  long work_us;
  std::string data;
  int entries;  // per thread
};

double time_writers(const Run& run, Writer writer) {
  const std::string& path = run.path;
  const int processes = run.processes;
  unlink(path.c_str());
  int start[2], ready[2];
  if (pipe(start) != 0) return -1;
  if (pipe(ready) != 0) return -1;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t child = fork();
    if (child == 0) {
      close(start[1]);
      close(ready[0]);
      run_child(path, writer, run.work_us, run.data, run.entries, start[0], ready[1]);
    }
    if (child > 0) children.push_back(child);
  }
  close(start[0]);
  close(ready[1]);
  // Every process has its threads waiting before the clock starts.
  char byte;
  for (size_t n = 0; n < children.size(); ++n)
    if (read(ready[0], &byte, 1) != 1) break;
  close(ready[0]);
  const auto begun = std::chrono::steady_clock::now();
  close(start[1]);
  bool failed = children.size() != static_cast<size_t>(processes);
  for (pid_t child : children) {
    int status = 0;
    failed = waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
             WEXITSTATUS(status) != 0 || failed;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begun;
  return failed ? -1 : elapsed.count();
}

double time_blocking(const Run& run, Writer writer) {
  gBlockingLock = true;
  const double seconds = time_writers(run, writer);
  gBlockingLock = false;
  return seconds;
}

void report(benchmark::State& state, const char* name, const std::vector<double>& ratios) {
  const std::string prefix = name;
  state.counters[prefix + "_median"] = median(ratios);
  state.counters[prefix + "_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters[prefix + "_max"] = *std::max_element(ratios.begin(), ratios.end());
}

void BM_LockedEntriesOfProcesses(benchmark::State& state) {
  char pattern[] = "/tmp/tarv-bench-log-processes-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = pattern;
  Run run{dir + "/bench.log", static_cast<int>(state.range(0)),
          static_cast<long>(state.range(1)), entry_data(static_cast<long>(state.range(2))), 0};
  run.entries = entries_per_thread(run.processes, run.data);
  const int entries = run.processes * kThreads * run.entries;
  std::vector<double> floor_ratios, blocking_ratios;
  double floor_total = 0;
  int lost = 0;
  gLockWaits->longest.store(0);
  gLockWaits->longest_stuck.store(0);
  for (auto _ : state) {
    // The three in rotating order, so that none always runs first.
    double times[3] = {};
    const size_t round = floor_ratios.size();
    for (size_t n = 0; n < 3; ++n) {
      const size_t which = (round + n) % 3;
      if (which == 0) {
        times[0] = time_writers(run, locked_entry);
        lost += entries - count_entries(run.path);
      }
      if (which == 1) times[1] = time_blocking(run, locked_entry);
      if (which == 2) times[2] = time_writers(run, plain_append);
    }
    if (times[0] <= 0 || times[1] <= 0 || times[2] <= 0) {
      state.SkipWithError("a writer process failed");
      break;
    }
    state.SetIterationTime(times[0]);
    blocking_ratios.push_back(times[0] / times[1]);
    floor_ratios.push_back(times[0] / times[2]);
    floor_total += times[2];
  }
  unlink(run.path.c_str());
  rmdir(dir.c_str());
  if (floor_ratios.empty()) return;
  report(state, "blocking_ratio", blocking_ratios);
  report(state, "ratio", floor_ratios);
  state.counters["floor_ms"] = floor_total * 1e3 / static_cast<double>(floor_ratios.size());
  state.counters["entries"] = entries;
  state.counters["lost"] = lost;
  state.counters["lock_wait_max_ms"] = static_cast<double>(gLockWaits->longest.load()) / 1e6;
  state.counters["stuck_max_ms"] =
      static_cast<double>(gLockWaits->longest_stuck.load()) / 1e6;
}
// The arguments are the number of processes, the work per transaction in
// microseconds and the entry's size in KiB (0: the small request). 8, 16 and
// 32 processes without work are the shared log under full contention,
// entries back to back; 1 process shows the cost of the lock's own calls,
// with no other process waiting for it; 8 processes with 4 ms of work per
// transaction is the log inside whole transactions; 32 processes of 2 MiB
// entries is a queue of large entries, long enough that a lock's wait
// bounded by the clock alone would give up on it.
BENCHMARK(BM_LockedEntriesOfProcesses)
    ->Args({8, 0, 0})
    ->Args({16, 0, 0})
    ->Args({32, 0, 0})
    ->Args({1, 0, 0})
    ->Args({8, 4000, 0})
    ->Args({32, 0, 2048})
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  void* shared = mmap(nullptr, sizeof(LockWaits), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  gLockWaits = new (shared) LockWaits{};
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  munmap(shared, sizeof(LockWaits));
  return 0;
}
