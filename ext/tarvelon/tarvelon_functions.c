/*
 * The extension's PHP functions: confirm_tarvelon_compiled,
 * tarv_load_config and tarv_run_transaction.
 */
#include "php_tarvelon.h"

#include <Zend/zend_fibers.h>
#include <main/fopen_wrappers.h>

#include "tarvelon_arginfo.h"
#include "tarvelon_arguments.h"
#include "tarvelon_arrays.h"
#include "tarvelon_open_basedir.h"

/* Each placeholder takes at most 78 characters of its text. */
#define CONFIRMATION_FORMAT \
	"Congratulations! You have successfully modified ext/%.78s/config.m4. " \
	"Module %.78s is now compiled into PHP."

/* What the binding tells the gateway about itself; the core appends its own
 * values after a "/". */
#define CLIENT_LIBRARY_NAME "clientLibrary"
#define CLIENT_LIBRARY_VERSION_NAME "clientLibraryVersion"
#define CLIENT_LIBRARY_VALUE "PHP"

/* The configuration, the request and the reply, in argument order. */
enum { CONFIG_ARGUMENT, REQUEST_ARGUMENT, REPLY_ARGUMENT, TRANSACTION_ARGUMENTS };

/* A text showing the module is loaded. Without a fitting argument: NULL
 * and a warning. */
PHP_FUNCTION(confirm_tarvelon_compiled)
{
	char *arg = NULL;
	size_t arg_len;
	if (!tarvelon_string_argument(execute_data, &arg, &arg_len)) {
		return;
	}
	RETURN_STR(strpprintf(0, CONFIRMATION_FORMAT, "tarvelon", arg));
}

/* The pairs of a configuration file as an array; an empty array when the
 * argument is not a path (an empty name included) or the file cannot be
 * read, without a warning, and when open_basedir does not allow the file,
 * with PHP's own warning. */
PHP_FUNCTION(tarv_load_config)
{
	char *filename;
	size_t filename_len;
	array_init(return_value);
	/* A path: a name with a NUL byte in it would open another file. */
	if (zend_parse_parameters_ex(ZEND_PARSE_PARAMS_QUIET, ZEND_NUM_ARGS(), "p",
			&filename, &filename_len) == FAILURE) {
		return;
	}
	/* An empty name is no path: nothing to open, and nothing for
	 * open_basedir to refuse. */
	if (filename_len == 0) {
		return;
	}
	if (php_check_open_basedir(filename) != 0) {
		return;
	}
	TarvMap *config = tarv_load_config(filename);
	zval replaced;
	ZVAL_UNDEF(&replaced);
	tarv_to_php_array(config, return_value, &replaced);
	tarv_destroy_map(config);
	zval_ptr_dtor(&replaced);
}

/* The maps of one call, NULL until made. */
typedef struct {
	TarvMap *config;
	TarvMap *request;
	TarvMap *reply;
} transaction_maps;

static void destroy_maps(transaction_maps *maps)
{
	tarv_destroy_map(maps->reply);
	tarv_destroy_map(maps->request);
	tarv_destroy_map(maps->config);
}

/* The request map gets the binding's identification even when the script's
 * request has elements of these names: the newer pair is the one the core
 * extends. */
static void add_client_information(TarvMap *request)
{
	tarv_add(request, CLIENT_LIBRARY_NAME, CLIENT_LIBRARY_VALUE);
	tarv_add(request, CLIENT_LIBRARY_VERSION_NAME, CLIENT_LIBRARY_VERSION_VALUE);
}

/* The script's own reply variable (passed by reference), looked up. */
static zval *reply_variable(zend_execute_data *execute_data)
{
	zval *target = ZEND_CALL_ARG(execute_data, REPLY_ARGUMENT + 1);
	ZVAL_DEREF(target);
	return target;
}

/* Makes the reply variable an array again before anything is sent. A
 * __toString run while converting the other arguments may have replaced its
 * value: it then gets a new empty array, and the value it held is moved to
 * `replaced`, for the caller to release once the reply is written (no
 * destructor runs meanwhile). That __toString may also have bound the
 * variable to a typed property that cannot hold an array: then PHP's own
 * TypeError, the variable untouched, and FAILURE. No script code runs after
 * this until the reply is written, so the variable stays an array. */
static zend_result claim_reply_array(zend_execute_data *execute_data, zval *replaced)
{
	zval *argument = ZEND_CALL_ARG(execute_data, REPLY_ARGUMENT + 1);
	zval *target = reply_variable(execute_data);
	if (Z_TYPE_P(target) == IS_ARRAY) {
		return SUCCESS;
	}
	/* Made before the old value is moved: should PHP's memory limit end
	 * the script here, the variable still holds its own value. */
	zval fresh;
	array_init(&fresh);
	if (Z_ISREF_P(argument) && ZEND_REF_HAS_TYPE_SOURCES(Z_REF_P(argument)) &&
			!zend_verify_ref_assignable_zval(Z_REF_P(argument), &fresh,
				ZEND_ARG_USES_STRICT_TYPES())) {
		zval_ptr_dtor(&fresh);
		return FAILURE;
	}
	tarvelon_hold_value(replaced, target);
	ZVAL_COPY_VALUE(target, &fresh);
	return SUCCESS;
}

/* The reply pairs go into the reply variable, an array since
 * claim_reply_array. Every value they replace goes to `replaced`. */
static void fill_reply(zend_execute_data *execute_data, TarvMap *reply, zval *replaced)
{
	zval *target = reply_variable(execute_data);
	ZEND_ASSERT(Z_TYPE_P(target) == IS_ARRAY);
	tarv_to_php_array(reply, target, replaced);
}

/* The part of a call in which the script can die (a __toString while
 * converting, the memory limit in an open_basedir check or while filling the
 * reply): the maps and the values held for release go into the caller's
 * places as soon as they exist. */
static zend_long run_transaction(zend_execute_data *execute_data, zval **arrays,
		transaction_maps *maps, zval *replaced)
{
	if (php_to_tarv_array(Z_ARRVAL_P(arrays[CONFIG_ARGUMENT]), &maps->config) == FAILURE ||
			php_to_tarv_array(Z_ARRVAL_P(arrays[REQUEST_ARGUMENT]), &maps->request) == FAILURE) {
		/* A value's conversion threw: the exception reaches the script and
		 * nothing is sent. */
		return TARV_S_PHP_PARAM_ERROR;
	}
	/* After the last script code that can run before the send: a reply
	 * variable that can no longer hold an array stops the call here. */
	if (claim_reply_array(execute_data, replaced) == FAILURE) {
		return TARV_S_PHP_PARAM_ERROR;
	}
	add_client_information(maps->request);
	zend_long status = tarvelon_run_core_transaction(maps->config, maps->request, &maps->reply);
	fill_reply(execute_data, maps->reply, replaced);
	return status;
}

/* Runs one transaction: the status, and the reply pairs added to the third
 * argument. Without three arrays: -1 and a warning, nothing sent. */
PHP_FUNCTION(tarv_run_transaction)
{
	zval *arrays[TRANSACTION_ARGUMENTS];
	if (!tarvelon_array_arguments(execute_data, TRANSACTION_ARGUMENTS, arrays)) {
		RETURN_LONG(TARV_S_PHP_PARAM_ERROR);
	}
	transaction_maps maps = {NULL, NULL, NULL};
	zval replaced;
	ZVAL_UNDEF(&replaced);
	zend_long status = TARV_S_PHP_PARAM_ERROR;
	bool script_died = false;
	/* A fatal error or the time limit ends the script by a long jump out
	 * of the code that met it, past this function: the jump is caught
	 * here, the maps are destroyed, and it goes on where PHP expects.
	 * No fiber may switch meanwhile: a __toString that suspends would
	 * leave this call, and its maps, on a stack that a fatal error never
	 * unwinds. Fiber::suspend throws FiberError instead, which ends the
	 * conversion like any exception. */
	zend_fiber_switch_block();
	zend_try {
		status = run_transaction(execute_data, arrays, &maps, &replaced);
	} zend_catch {
		script_died = true;
	} zend_end_try();
	zend_fiber_switch_unblock();
	destroy_maps(&maps);
	/* Destructors of the replaced values run now; they may change the
	 * reply variable as they like. After a fatal error PHP runs no
	 * destructor: the values are only freed. */
	zval_ptr_dtor(&replaced);
	if (script_died) {
		zend_bailout();
	}
	RETURN_LONG(status);
}
