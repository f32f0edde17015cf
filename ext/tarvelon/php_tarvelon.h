/*
 * The tarvelon PHP extension: declarations shared by its source files.
 */
#ifndef PHP_TARVELON_H
#define PHP_TARVELON_H

#include <php.h>

/* Included before the binding's own status below is defined: the core's
 * header must be read with every name it declares left as it is. */
#include "tarvelon.h"

extern zend_module_entry tarvelon_module_entry;

/* The binding's version: the module's version and the value the binding
 * gives the request as clientLibraryVersion. */
#define CLIENT_LIBRARY_VERSION_VALUE "5.0.0"

/* Result of tarv_run_transaction for arguments that are not three arrays.
 * The core never returns it: it comes from the binding alone. */
#define TARV_S_PHP_PARAM_ERROR (-1)

/* Registers the extension's constants under the module's number. */
void tarvelon_register_constants(int module_number);

#endif /* PHP_TARVELON_H */
