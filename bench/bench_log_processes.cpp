// Cost of writing each log entry under the log file's lock, as the worker
// processes of a web server share one log: 8 processes of 4 threads each
// write entries at once (and, for contrast, one process of 4 threads). The
// floor is the same entries without the file's lock and its checks:
// formatted the same way, then appended with an open, one write and a close
// under the process's log mutex.
//
// A second argument gives each writer a transaction's own work between its
// transactions: CPU time standing for the signature (about 4 ms with a
// 2048-bit key, bench_sign), spent after every kEntriesPerTransaction
// entries. With it the figure is the one a shop sees: the lock's cost
// within whole transactions, not entries written back to back.
//
// Each round times both, in alternating order, on a fresh log file, and
// keeps their ratio; "ratio_median" is the median of the rounds' ratios,
// "ratio_min" and "ratio_max" their range. After each round the entries in
// the locked run's file are counted: "lost" is the sum of those missing over
// the rounds (an entry is lost when its lock is not had within its
// transaction's time for waiting), "lock_wait_max_ms" the longest time one
// transaction waited for the lock in all.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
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
constexpr int kEntriesPerThread = 400;
// TRANSTART, CONFIG, REQUEST, REPLY, TRANSTATUS and the file's share of
// FILESTART or an ERROR: about six entries per transaction.
constexpr int kEntriesPerTransaction = 6;

// A masked request of a few pairs, as a REQUEST entry carries it.
const std::string kEntryData =
    "merchantID=benchshop\norderReference=ORDER-2024-000012345\ncurrencyCode=EUR\n"
    "grandTotalAmount=1234.56\npayerGivenName=Joxxxxxne\ncardAccountNumber=4111xxxxxxxx1111\n";

using Writer = void (*)(TarvTransaction*, const char*);

// The longest time one transaction waited for the log's lock, in all, over
// every process of a run: shared memory, made before the processes fork.
std::atomic<int64_t>* gLongestLockWait = nullptr;

void note_lock_wait(int64_t waited) {
  int64_t longest = gLongestLockWait->load();
  while (waited > longest && !gLongestLockWait->compare_exchange_weak(longest, waited)) {
  }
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
void run_child(const std::string& path, Writer writer, long work_us, int start, int ready) {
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
      for (int i = 1; i <= kEntriesPerThread; ++i) {
        writer(&transaction, kEntryData.c_str());
        if (i % kEntriesPerTransaction != 0) continue;
        // The next transaction: its own time for waiting for the lock.
        note_lock_wait(transaction.log_lock_waited);
        transaction.log_lock_waited = 0;
        if (work_us > 0) work(work_us);
      }
      note_lock_wait(transaction.log_lock_waited);
    });
  if (write(ready, "r", 1) != 1) _exit(1);
  for (std::thread& thread : threads) thread.join();
  _exit(0);
}

// Seconds from releasing every writer until the last process ended; a
// negative value when a process could not be started or failed.
double time_writers(const std::string& path, Writer writer, int processes, long work_us) {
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
      run_child(path, writer, work_us, start[0], ready[1]);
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

void BM_LockedEntriesOfProcesses(benchmark::State& state) {
  char pattern[] = "/tmp/tarv-bench-log-processes-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = pattern;
  const std::string path = dir + "/bench.log";
  const int processes = static_cast<int>(state.range(0));
  const long work_us = static_cast<long>(state.range(1));
  std::vector<double> ratios;
  double floor_total = 0;
  int lost = 0;
  gLongestLockWait->store(0);
  for (auto _ : state) {
    const bool floor_first = ratios.size() % 2 == 0;
    double floor = floor_first ? time_writers(path, plain_append, processes, work_us) : 0;
    const double locked = time_writers(path, locked_entry, processes, work_us);
    lost += processes * kThreads * kEntriesPerThread - count_entries(path);
    if (!floor_first) floor = time_writers(path, plain_append, processes, work_us);
    if (floor <= 0 || locked <= 0) {
      state.SkipWithError("a writer process failed");
      break;
    }
    state.SetIterationTime(locked);
    ratios.push_back(locked / floor);
    floor_total += floor;
  }
  unlink(path.c_str());
  rmdir(dir.c_str());
  if (ratios.empty()) return;
  state.counters["ratio_median"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["floor_ms"] = floor_total * 1e3 / static_cast<double>(ratios.size());
  state.counters["entries"] = processes * kThreads * kEntriesPerThread;
  state.counters["lost"] = lost;
  state.counters["lock_wait_max_ms"] = static_cast<double>(gLongestLockWait->load()) / 1e6;
}
// The arguments are the number of processes and the work per transaction in
// microseconds. 8 processes without work is the shared log under full
// contention, entries back to back; 1 process shows the cost of the lock's
// own calls, with no other process waiting for it; 8 processes with 4 ms of
// work per transaction is the log inside whole transactions.
BENCHMARK(BM_LockedEntriesOfProcesses)
    ->Args({8, 0})
    ->Args({1, 0})
    ->Args({8, 4000})
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  void* shared = mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  gLongestLockWait = new (shared) std::atomic<int64_t>(0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  munmap(shared, sizeof(std::atomic<int64_t>));
  return 0;
}
