<?php

/**
 * The PHP functions of the tarvelon extension. tarvelon_arginfo.h is made
 * from this file by PHP's gen_stub.php (see ext/tarvelon/CMakeLists.txt).
 *
 * Arguments are parsed quietly: a wrong number or kind of arguments gives
 * the function's own result (NULL, an empty array, or -1) and, for
 * confirm_tarvelon_compiled and tarv_run_transaction, a warning, never a
 * TypeError.
 *
 * @generate-function-entries
 */

function confirm_tarvelon_compiled(string $arg): ?string {}

/** @return array<int|string, string> */
function tarv_load_config(string $filename): array {}

/** The reply pairs are added to $reply, which must be an array already. */
function tarv_run_transaction(array $config, array $request, array &$reply): int {}
