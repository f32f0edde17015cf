# Test programs that start the gateway simulator (tests/gateway_simulator_process.h)
# learn its path from TARV_GATEWAY_SIMULATOR, are built after it, and need the
# merchant keys of the signer_keys fixture.
function(tarv_uses_gateway_simulator)
  foreach(target ${ARGN})
    add_dependencies(${target} gateway_simulator)
    target_compile_definitions(${target} PRIVATE
      TARV_GATEWAY_SIMULATOR="$<TARGET_FILE:gateway_simulator>")
  endforeach()
  # The fixture's helper is defined by a file included after this one; the
  # targets are written into the deferred call now, since a deferred call
  # reads its variables only when it runs.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL tarv_require_signer_keys ${ARGN})")
endfunction()

tarv_uses_gateway_simulator(test_gateway_simulator)
tarv_uses_gateway_simulator(test_transaction_end_to_end test_transaction_request_content
                            test_transaction_proxies test_transaction_log_secrets
                            test_transaction_concurrency test_log_limits)

# Eight threads of whole transactions also run in the ThreadSanitizer build.
add_test(NAME transaction_concurrent_end_to_end COMMAND test_transaction_concurrency)
set_tests_properties(transaction_concurrent_end_to_end PROPERTIES
  LABELS concurrency FIXTURES_REQUIRED signer_keys)
