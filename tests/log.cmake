# The concurrent-writer tests of the log also run under ThreadSanitizer: the
# threads of one process, and processes of several threads each writing into
# a file emptied under them.
add_test(NAME log_concurrency COMMAND test_log --gtest_filter=LogTest.ConcurrentWritersKeepEveryEntryWhole)
add_test(NAME log_truncation_concurrency
  COMMAND test_log --gtest_filter=LogTest.FileTruncatedUnderProcessesBeginsWithItsOnlyFileStart)
set_tests_properties(log_concurrency log_truncation_concurrency PROPERTIES LABELS concurrency)
# Threads that wait for a lock on the log held by another process, each
# releasing the log mutex while it sleeps between tries.
add_test(NAME log_lock_wait_concurrency
  COMMAND test_log_limits --gtest_filter=LogLimits.EntriesOfThreadsWaitForAHeldLockWithinTheBudgetInAll)
set_tests_properties(log_lock_wait_concurrency PROPERTIES
  LABELS concurrency FIXTURES_REQUIRED signer_keys)

# The message masking's allocation-failure sweep replaces the program's
# operator new and reads the heap's size, which glibc reports exactly only
# without its per-thread cache of freed blocks.
target_sources(test_message_masking PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/allocation_failure.cpp)
set(script ${CMAKE_CURRENT_BINARY_DIR}/test_message_masking_environment.cmake)
file(WRITE ${script}
  "if(test_message_masking_TESTS)\n"
  "  set_tests_properties(\${test_message_masking_TESTS} PROPERTIES\n"
  "    ENVIRONMENT GLIBC_TUNABLES=glibc.malloc.tcache_count=0)\n"
  "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
