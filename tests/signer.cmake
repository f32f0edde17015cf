# The signer's signature tests read the key files that the signer_keys
# fixture makes. That fixture's helper is defined by a file included after
# this one, so the call waits until the directory has been read.
cmake_language(DEFER CALL tarv_require_signer_keys test_signer_signature test_signer_concurrency
               test_signer_large_values test_signer_allocation_failure)

# The allocation-failure sweeps and the large-value test replace the
# program's operator new; the sweeps read the heap's size, which glibc reports
# exactly only without its per-thread cache of freed blocks.
foreach(program test_signer_allocation_failure test_signer_large_values)
  target_sources(${program} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/allocation_failure.cpp)
endforeach()
set(script ${CMAKE_CURRENT_BINARY_DIR}/test_signer_allocation_failure_environment.cmake)
file(WRITE ${script}
  "if(test_signer_allocation_failure_TESTS)\n"
  "  set_tests_properties(\${test_signer_allocation_failure_TESTS} PROPERTIES\n"
  "    ENVIRONMENT GLIBC_TUNABLES=glibc.malloc.tcache_count=0)\n"
  "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})

# Concurrent signatures also run in the ThreadSanitizer build.
add_test(NAME signer_concurrent_signatures COMMAND test_signer_concurrency)
set_tests_properties(signer_concurrent_signatures PROPERTIES
  LABELS concurrency FIXTURES_REQUIRED signer_keys)
