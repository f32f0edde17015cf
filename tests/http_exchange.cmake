# The HTTP exchange test runs a small HTTPS server of its own (cpp-httplib,
# the Debian build with OpenSSL) on 127.0.0.1.
pkg_check_modules(TARV_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(test_http_exchange PRIVATE PkgConfig::TARV_TEST_HTTPLIB)
# Exchanges on several threads, with the trace written to one log, also run
# under ThreadSanitizer.
add_test(NAME http_exchange_concurrency
         COMMAND test_http_exchange --gtest_filter=HttpExchange.ConcurrentExchangesWithTheTraceOn)
set_tests_properties(http_exchange_concurrency PROPERTIES LABELS concurrency)
# The log's secrets are also checked against a server that offers HTTP/2.
target_link_libraries(test_transaction_log_secrets PRIVATE PkgConfig::TARV_TEST_HTTPLIB)
