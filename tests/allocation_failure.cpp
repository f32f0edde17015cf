// Replacement global allocation functions with a one-shot failure switch
// and a count of the bytes asked for (allocation_failure.h). The aligned
// forms are left to the library: they are neither counted nor failed.
#include "allocation_failure.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's own allocator stands in for malloc; it counts its blocks.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
// With this defined, live_heap_bytes reads the sanitizer's own count and heap_measure_is_exact
// reports true, in place of mallinfo2 and the tunables check.
#define TARV_SANITIZER_HEAP 1
#endif

namespace {

// Allocations still to pass before the armed one fails, 0 when disarmed; gReached records that the
// armed failure happened, gReportDescriptor is -1 while nothing is reported, and gBytesRequested
// sums every size asked for, failed requests included.
std::atomic<long> gAllocationsLeft{0};
std::atomic<bool> gReached{false};
std::atomic<int> gReportDescriptor{-1};
std::atomic<unsigned long long> gBytesRequested{0};

// Counts one allocation down; true for the one that is due to fail.
bool failure_due() {
  long left = gAllocationsLeft.load(std::memory_order_relaxed);
  // The compare-exchange gives each concurrent caller its own count, so only one allocation sees
  // 1; a lost exchange reloads `left` and retries. With fail_nth(3) the calls see 3, 2, then 1,
  // and that third call fails.
  while (left > 0) {
    if (gAllocationsLeft.compare_exchange_weak(left, left - 1)) {
      if (left != 1) return false;
      gReached.store(true);
      return true;
    }
  }
  return false;
}

void report(const void* caller) {
  int fd = gReportDescriptor.load();
  // A failed or short write stops reporting for the rest of the process, so later failures do not
  // write to a broken descriptor again.
  if (fd >= 0 && write(fd, &caller, sizeof caller) != sizeof caller) gReportDescriptor.store(-1);
}

void* allocate(std::size_t size, const void* caller) {
  gBytesRequested.fetch_add(size, std::memory_order_relaxed);
  // The relaxed load lets a disarmed switch skip the compare-exchange loop on every allocation.
  if (gAllocationsLeft.load(std::memory_order_relaxed) > 0 && failure_due()) {
    report(caller);
    return nullptr;
  }
  // A zero-byte request takes one byte so that malloc never returns null for a size of zero.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size, const void* caller) {
  void* block = allocate(size, caller);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace allocfail {

void fail_nth(long n) {
  // The flag is cleared before the count is stored, so a failure under the new arming is never
  // wiped by this reset; n of zero or less leaves the switch disarmed.
  gReached.store(false);
  gAllocationsLeft.store(n > 0 ? n : 0);
}

bool disarm() {
  gAllocationsLeft.store(0);
  // The exchange reads and clears the flag at once, so a second disarm returns false.
  return gReached.exchange(false);
}

void report_failures_to(int fd) { gReportDescriptor.store(fd); }

ChildRun run_in_child(long n, int (*operation)(long, const void*), const void* argument) {
  ChildRun run;
  int reports[2];
  // If the pipe cannot be made, the run comes back with status -1 and no report.
  if (pipe2(reports, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    close(reports[0]);
    report_failures_to(reports[1]);
    _exit(operation(n, argument));
  }
  // The parent closes its write end first; otherwise the read below would never see end of file
  // when the child exits without reporting.
  close(reports[1]);
  if (child != -1) {
    // The read blocks until the child reports or exits; an exit with nothing written gives 0 bytes
    // and leaves reported false.
    run.reported = read(reports[0], &run.caller, sizeof run.caller) == sizeof run.caller;
    if (waitpid(child, &run.status, 0) != child) run.status = -1;
  }
  close(reports[0]);
  return run;
}

bool inside_xml_libraries(const void* caller) {
  Dl_info info{};
  // dladdr maps the address to the loaded object that holds it; an address in no loaded object
  // counts as outside. Matching part of the file name also accepts versioned library names.
  if (dladdr(caller, &info) == 0 || info.dli_fname == nullptr) return false;
  return std::strstr(info.dli_fname, "libxerces-c") != nullptr ||
         std::strstr(info.dli_fname, "libxml-security-c") != nullptr;
}

unsigned long long bytes_requested() { return gBytesRequested.load(); }

size_t live_heap_bytes() {
#ifdef TARV_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  // Bytes in use in the arenas plus the bytes of blocks served by mmap.
  return info.uordblks + info.hblkhd;
#endif
}

bool heap_measure_is_exact() {
#ifdef TARV_SANITIZER_HEAP
  return true;
#else
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr && std::strstr(tunables, "glibc.malloc.tcache_count=0") != nullptr;
#endif
}

int open_descriptors() {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  int count = 0;
  while (readdir(directory) != nullptr) ++count;
  closedir(directory);
  return count - 3;  // ".", ".." and the directory's own descriptor
}

}  // namespace allocfail

// Each form passes on the address it returns to: the code that asked.
void* operator new(std::size_t size) {
  return allocate_or_throw(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size, __builtin_return_address(0));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, __builtin_return_address(0));
}
// Every delete form frees with std::free to match the malloc in allocate; the sized and nothrow
// forms ignore their extra argument.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
