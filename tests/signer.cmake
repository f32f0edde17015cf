# The signer's signature tests read the key files that the signer_keys
# fixture makes. That fixture's helper is defined by a file included after
# this one, so the call waits until the directory has been read.
cmake_language(DEFER CALL tarv_require_signer_keys test_signer_signature test_signer_concurrency
  test_signer_allocation_failure)

# The allocation-failure sweeps replace the program's operator new.
target_sources(test_signer_allocation_failure PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/allocation_failure.cpp)

# Concurrent signatures also run in the ThreadSanitizer build.
add_test(NAME signer_concurrent_signatures COMMAND test_signer_concurrency)
set_tests_properties(signer_concurrent_signatures PROPERTIES
  LABELS concurrency FIXTURES_REQUIRED signer_keys)
