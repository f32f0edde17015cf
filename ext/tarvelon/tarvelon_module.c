/*
 * The module record that PHP reads after loading tarvelon.so, and its hooks.
 *
 * The client core's process-wide start-up and tear-down are not done here:
 * they run when libtarvelon.so, which this module links, is loaded and
 * unloaded together with it.
 */
#include "php_tarvelon.h"

#include <ext/standard/info.h>

#include "tarvelon_arginfo.h"

static PHP_MINIT_FUNCTION(tarvelon)
{
	tarvelon_register_constants(module_number);
	return SUCCESS;
}

static PHP_MSHUTDOWN_FUNCTION(tarvelon)
{
	return SUCCESS;
}

static PHP_RINIT_FUNCTION(tarvelon)
{
	return SUCCESS;
}

static PHP_RSHUTDOWN_FUNCTION(tarvelon)
{
	return SUCCESS;
}

static PHP_MINFO_FUNCTION(tarvelon)
{
	php_info_print_table_start();
	php_info_print_table_header(2, "tarvelon support", "enabled");
	php_info_print_table_end();
}

zend_module_entry tarvelon_module_entry = {
	STANDARD_MODULE_HEADER,
	"tarvelon",
	ext_functions, /* made from tarvelon.stub.php */
	PHP_MINIT(tarvelon),
	PHP_MSHUTDOWN(tarvelon),
	PHP_RINIT(tarvelon),
	PHP_RSHUTDOWN(tarvelon),
	PHP_MINFO(tarvelon),
	CLIENT_LIBRARY_VERSION_VALUE,
	STANDARD_MODULE_PROPERTIES
};

/* get_module(), the one symbol PHP looks up in the loaded library. */
ZEND_GET_MODULE(tarvelon)
