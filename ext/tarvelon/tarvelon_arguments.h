/*
 * Quiet argument parsing for the extension's functions. PHP's ordinary
 * parsing throws a TypeError or ArgumentCountError on a mismatch; these
 * functions give each PHP function its own result instead and, where the
 * function reports mismatches, a warning worded as PHP words its own.
 */
#ifndef TARVELON_ARGUMENTS_H
#define TARVELON_ARGUMENTS_H

#include <php.h>

/* Exactly `count` arrays: on success arrays[i] is the array value of
 * argument i + 1, looked up through a reference. Otherwise false and a
 * warning. */
bool tarvelon_array_arguments(zend_execute_data *execute_data, uint32_t count, zval **arrays);

/* Exactly one argument that PHP accepts as a string: on success its text
 * (owned by PHP) and length. Otherwise false and a warning. */
bool tarvelon_string_argument(zend_execute_data *execute_data, char **text, size_t *length);

#endif /* TARVELON_ARGUMENTS_H */
