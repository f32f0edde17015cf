# The concurrent-writer test of the log also runs under ThreadSanitizer.
add_test(NAME log_concurrency COMMAND test_log --gtest_filter=LogTest.ConcurrentWritersKeepEveryEntryWhole)
set_tests_properties(log_concurrency PROPERTIES LABELS concurrency)
