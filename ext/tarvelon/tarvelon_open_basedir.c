/*
 * The core's transaction under PHP's open_basedir: the core's path check
 * answered by PHP's own open_basedir test.
 */
#include "tarvelon_open_basedir.h"

#include <main/fopen_wrappers.h>

/* The rule that refuses a file, as the transaction's failure report names it. */
#define OPEN_BASEDIR_RULE "open_basedir"

/* open_basedir as PHP's file functions apply it (`context`: the call's bool,
 * set when the script died). Without a warning: a warning could run the
 * script's error handler inside the core. Should the check end the script,
 * the long jump must not pass the core's frames: it is caught here, the file
 * refused, and the caller raises it again once the core has returned. */
static const char *check_open_basedir(void *context, const char *setting, const char *path)
{
	bool *script_died = context;
	bool allowed;
	zend_try {
		allowed = php_check_open_basedir_ex(path, 0) == 0;
	} zend_catch {
		*script_died = true;
		allowed = false;
	} zend_end_try();
	return allowed ? NULL : OPEN_BASEDIR_RULE;
}

int tarvelon_run_core_transaction(TarvMap *config, TarvMap *request, TarvMap **reply)
{
	if (PG(open_basedir) == NULL || *PG(open_basedir) == '\0') {
		return tarv_run_transaction(config, request, reply);
	}
	bool script_died = false;
	int status = tarv_run_transaction_with_path_check(config, request, reply,
			check_open_basedir, &script_died);
	if (script_died) {
		zend_bailout();
	}
	return status;
}
