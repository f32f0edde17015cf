#include "alloc_hook.h"

#include <atomic>
#include <cstdlib>

namespace {

// Calls left until the armed failure; 0 when no failure is armed. Atomic so
// that concurrent allocations never lose a count; when disarmed the cost is
// one relaxed load per allocation.
std::atomic<long> gAllocationsUntilFailure{0};

// Counts one allocation down; true for the one that is due to fail.
bool take_armed_failure() {
  long left = gAllocationsUntilFailure.load(std::memory_order_relaxed);
  while (left > 0) {
    if (gAllocationsUntilFailure.compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}

}  // namespace

void* tarv_malloc(size_t size) {
  if (gAllocationsUntilFailure.load(std::memory_order_relaxed) > 0 && take_armed_failure()) {
    return nullptr;
  }
  return malloc(size);
}

void tarv_fail_nth_allocation(long n) { gAllocationsUntilFailure.store(n > 0 ? n : 0); }
