# Fixture "signer_keys": makes the signer's PKCS#12 and PEM key files with the
# openssl command into ${CMAKE_BINARY_DIR}/tests/keys (TARV_TEST_BINARY_DIR
# "/keys" in a test program) before any test that requires it.
#
# A test program that needs the keys calls, here or in its own tests/*.cmake:
#   tarv_require_signer_keys(test_program_name)
# which marks every test discovered in that program FIXTURES_REQUIRED
# signer_keys. (See tests/fixtures/make_key_files.sh for the files.)

set(TARV_SIGNER_KEYS_DIR ${CMAKE_CURRENT_BINARY_DIR}/keys)

add_test(NAME signer_keys_setup
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_key_files.sh ${TARV_SIGNER_KEYS_DIR})
set_tests_properties(signer_keys_setup PROPERTIES FIXTURES_SETUP signer_keys LABELS "unit;concurrency")

# Discovered GoogleTest cases are only known when ctest reads the list that
# discovery wrote (the variable <target>_TESTS), so the property is set by a
# small script that ctest includes after that list.
function(tarv_require_signer_keys)
  foreach(target ${ARGN})
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_signer_keys.cmake)
    file(WRITE ${script}
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED signer_keys)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endforeach()
endfunction()

tarv_require_signer_keys(test_signer_keyfile test_signer_diagnostics test_cert_kit)
