# Concurrent parsing with the hardened parser's shared handler and limit also
# runs in the ThreadSanitizer build.
add_test(NAME xml_concurrent_parsing
         COMMAND test_xml_hardening --gtest_filter=HardenedParseConcurrency.*)
set_tests_properties(xml_concurrent_parsing PROPERTIES LABELS concurrency)
