// Allocation-failure injection and allocation counting for whole
// operations, for the test programs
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

// From now on the failing allocation writes the address of the code that
// asked for it (void*) to the descriptor, at once: a child process reports
// it this way even when the failure then ends it. -1 stops the reports.
void report_failures_to(int fd);

// True when the code at `caller` lies in Xerces-C or XML-Security-C, whose
// own clean-up under allocation failure is not ours to mend.
bool inside_xml_libraries(const void* caller);

// Bytes asked of operator new since the program started: how much one
// operation allocates shows how its work grows, without timing it.
unsigned long long bytes_requested();

// Bytes the program holds on the heap right now (malloc and new alike).
size_t live_heap_bytes();

// Whether live_heap_bytes() is exact: under a sanitizer, or with glibc's
// per-thread cache of freed blocks switched off
// (GLIBC_TUNABLES=glibc.malloc.tcache_count=0, which the tests' environment
// sets), since glibc counts the blocks in that cache as in use.
bool heap_measure_is_exact();

// The number of descriptors the process has open.
int open_descriptors();

// What a child process that ran an operation with one allocation failing
// left behind: its wait status (-1 when it could not be started), and the
// code that asked for the failing allocation when the child reported it.
struct ChildRun {
  int status = -1;
  bool reported = false;
  const void* caller = nullptr;
};

// Runs operation(n) in a forked child with failures reported from it, the
// child's exit code being operation's result, and waits for it: a failure
// that ends the child cannot end the test, and the caller of the failing
// allocation is known even then.
ChildRun run_in_child(long n, int (*operation)(long n, const void* argument),
                      const void* argument);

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
