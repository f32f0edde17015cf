// Replacement global allocation functions with a one-shot failure switch
// (allocation_failure.h). The aligned forms are left to the library: they
// are neither counted nor failed.
#include "allocation_failure.h"

#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/allocator_interface.h>
#define TARV_SANITIZER_HEAP 1
#endif

namespace {

std::atomic<long> gAllocationsLeft{0};
std::atomic<bool> gReached{false};

// Counts one allocation down; true for the one that is due to fail.
bool failure_due() {
  long left = gAllocationsLeft.load(std::memory_order_relaxed);
  while (left > 0) {
    if (gAllocationsLeft.compare_exchange_weak(left, left - 1)) {
      if (left != 1) return false;
      gReached.store(true);
      return true;
    }
  }
  return false;
}

void* allocate(std::size_t size) {
  if (gAllocationsLeft.load(std::memory_order_relaxed) > 0 && failure_due()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace allocfail {

void fail_nth(long n) {
  gReached.store(false);
  gAllocationsLeft.store(n > 0 ? n : 0);
}

bool disarm() {
  gAllocationsLeft.store(0);
  return gReached.exchange(false);
}

size_t live_heap_bytes() {
#ifdef TARV_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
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

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
