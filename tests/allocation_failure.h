// Allocation-failure injection for whole operations, for the test programs
// that link allocation_failure.cpp: that file replaces the global operator
// new and delete, so every C++ allocation of the program and of the
// libraries it loads (Xerces-C, XML-Security-C, ours) can be made to fail
// once, and the heap and the open descriptors can be measured around an
// operation to show that a failure released everything.
#ifndef TARV_TESTS_ALLOCATION_FAILURE_H
#define TARV_TESTS_ALLOCATION_FAILURE_H

#include <cstddef>

namespace allocfail {

// The nth operator new from now (1 = the next one) fails: std::bad_alloc,
// or null from the nothrow forms. The others allocate normally.
void fail_nth(long n);

// Disarms the failure; true when it was reached (the operation made at
// least n allocations), false when the operation ended before.
bool disarm();

// Bytes the program holds on the heap right now (malloc and new alike).
size_t live_heap_bytes();

// The number of descriptors the process has open.
int open_descriptors();

// Arms the nth failure for the life of the object, so that an assertion
// that leaves the scope cannot leave it armed.
class Armed {
 public:
  explicit Armed(long n) { fail_nth(n); }
  ~Armed() { disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
  bool reached() { return disarm(); }
};

}  // namespace allocfail

#endif
