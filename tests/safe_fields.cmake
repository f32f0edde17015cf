# Concurrent safe-fields lookups also run in the ThreadSanitizer build.
add_test(NAME safe_fields_concurrent_lookups
         COMMAND test_safe_fields --gtest_filter=SafeFieldsConcurrency.*)
set_tests_properties(safe_fields_concurrent_lookups PROPERTIES LABELS concurrency)
