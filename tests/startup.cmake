# The log mutex taken from several threads and the OpenSSL lock array also run
# in the ThreadSanitizer build.
add_test(NAME startup_log_mutex_threads
         COMMAND test_startup --gtest_filter=Startup.LogMutexIsReentrantAndExclusive:Startup.ThreadIdIsTheCallingThreadsOwn)
set_tests_properties(startup_log_mutex_threads PROPERTIES LABELS concurrency)
add_test(NAME openssl_lock_array COMMAND test_openssl_locks)
set_tests_properties(openssl_lock_array PROPERTIES LABELS concurrency)
