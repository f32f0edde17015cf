# The extension's .phpt tests, one CTest test each, run by PHP's own
# run-tests.php with the built tarvelon.so loaded and no php.ini read.
# run-tests.php writes its working files beside the test it runs, so it runs
# copies made in the build tree.
#
# Tests find what they need through the environment:
#   TARV_PHP_EXTENSION  the built tarvelon.so (for a php started by the test)
#   TARV_SIMULATOR      the gateway simulator program
#   TARV_TEST_KEYS      the key files made by the signer_keys fixture

# The committed arginfo header is the one gen_stub.php makes from the stub.
add_test(NAME php_arginfo_current COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../gen_arginfo.sh --check)
set_tests_properties(php_arginfo_current PROPERTIES LABELS "php")

# Debian's php opens extensions with RTLD_DEEPBIND, which the sanitizer
# runtimes refuse: a sanitizer build cannot load its tarvelon.so into it.
if(TARV_SANITIZE)
  return()
endif()

find_file(PHP_RUN_TESTS run-tests.php PATHS /usr/lib/php/${PHP_API}/build NO_DEFAULT_PATH REQUIRED)

set(phpt_work ${CMAKE_CURRENT_BINARY_DIR}/phpt)
set(phpt_environment
  TARV_PHP_EXTENSION=$<TARGET_FILE:tarvelon_php>
  TARV_TEST_KEYS=${PROJECT_BINARY_DIR}/tests/keys
  TARV_SIMULATOR=$<TARGET_FILE:gateway_simulator>)
# Sanitizer builds cannot check the extension (above); instead the tests of
# the three functions run a second time under valgrind's memcheck
# (run-tests.php -m), where an invalid access or a definite leak fails them.
# The gateway simulator they start is not traced.
find_program(VALGRIND valgrind REQUIRED)
set(memcheck_tests confirm_compiled load_config open_basedir run_transaction_arguments
    transaction_arrays transaction_failures transaction_forms
    transaction_reply_destructors transaction_reply_destructor_dies transaction_reply_not_array
    transaction_reply_typed_reference
    transaction_script_dies transaction_script_times_out
    transaction_fiber_script_dies transaction_fiber_script_times_out)
set(memcheck_options "--leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite")
string(APPEND memcheck_options " --trace-children-skip=*/gateway_simulator")
# Tests whose script ends in a fatal error: what PHP itself leaves unreleased
# then is not counted (fatal_error.supp), what the extension allocates is.
set(fatal_error_tests transaction_reply_destructor_dies transaction_script_dies
    transaction_fiber_script_dies transaction_fiber_script_times_out
    transaction_script_times_out)
set(fatal_error_options "${memcheck_options} --suppressions=${CMAKE_CURRENT_LIST_DIR}/fatal_error.supp")

# php_<name> (and php_memcheck_<name>): one .phpt file.
function(tarv_add_phpt name phpt labels environment)
  get_filename_component(file ${phpt} NAME)
  set(copy_dir ${phpt_work}/${name})
  configure_file(${phpt} ${copy_dir}/${file} COPYONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/gateway.inc ${copy_dir}/gateway.inc COPYONLY)
  add_test(NAME ${name}
    COMMAND ${PHP_BINARY} -n ${PHP_RUN_TESTS} -n -q --no-color --show-diff --set-timeout 900
            -p ${PHP_BINARY} -d extension=$<TARGET_FILE:tarvelon_php>
            ${ARGN} ${copy_dir}/${file})
  # Tests that need the gateway simulator use the test merchant's key files.
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    FIXTURES_REQUIRED signer_keys
    SKIP_REGULAR_EXPRESSION "Tests skipped *: *1"
    ENVIRONMENT "${environment}")
endfunction()

file(GLOB phpt_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.phpt)
foreach(phpt ${phpt_files})
  get_filename_component(name ${phpt} NAME_WE)
  tarv_add_phpt(php_${name} ${phpt} php "${phpt_environment}")
  if(name IN_LIST memcheck_tests)
    set(options ${memcheck_options})
    if(name IN_LIST fatal_error_tests)
      set(options ${fatal_error_options})
    endif()
    tarv_add_phpt(php_memcheck_${name} ${phpt} "php;memcheck"
                  "${phpt_environment};VALGRIND_OPTS=${options}" -m)
  endif()
endforeach()

# 10,000 transactions in one process: about a minute and a half.
set_tests_properties(php_soak PROPERTIES LABELS "php;soak" TIMEOUT 900)
