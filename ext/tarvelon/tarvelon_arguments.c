/*
 * Quiet argument parsing with the extension's own warnings.
 */
#include "tarvelon_arguments.h"

static void warn_argument_count(uint32_t expected, uint32_t given)
{
	zend_error(E_WARNING, "%s() expects exactly %" PRIu32 " argument%s, %" PRIu32 " given",
			get_active_function_name(), expected, expected == 1 ? "" : "s", given);
}

/* `argument` is the value passed, looked up through a reference. */
static void warn_argument_type(uint32_t number, const char *expected, const zval *argument)
{
	/* A conversion that threw (a __toString failing) is reported by its
	 * exception alone. */
	if (EG(exception)) {
		return;
	}
	php_error_docref(NULL, E_WARNING, "Argument #%" PRIu32 " ($%s) must be of type %s, %s given",
			number, get_active_function_arg_name(number), expected, zend_zval_type_name(argument));
}

bool tarvelon_array_arguments(zend_execute_data *execute_data, uint32_t count, zval **arrays)
{
	uint32_t given = ZEND_NUM_ARGS();
	if (given != count) {
		warn_argument_count(count, given);
		return false;
	}
	for (uint32_t i = 0; i < count; i++) {
		zval *argument = ZEND_CALL_ARG(execute_data, i + 1);
		ZVAL_DEREF(argument);
		if (Z_TYPE_P(argument) != IS_ARRAY) {
			warn_argument_type(i + 1, "array", argument);
			return false;
		}
		arrays[i] = argument;
	}
	return true;
}

bool tarvelon_string_argument(zend_execute_data *execute_data, char **text, size_t *length)
{
	uint32_t given = ZEND_NUM_ARGS();
	if (given != 1) {
		warn_argument_count(1, given);
		return false;
	}
	if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, given, "s", text, length) == FAILURE) {
		zval *argument = ZEND_CALL_ARG(execute_data, 1);
		ZVAL_DEREF(argument);
		warn_argument_type(1, "string", argument);
		return false;
	}
	return true;
}
