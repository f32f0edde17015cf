/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: c8289e81f3884dbdc80806737e519d94a1c09beb */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_confirm_tarvelon_compiled, 0, 1, IS_STRING, 1)
	ZEND_ARG_TYPE_INFO(0, arg, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tarv_load_config, 0, 1, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, filename, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tarv_run_transaction, 0, 3, IS_LONG, 0)
	ZEND_ARG_TYPE_INFO(0, config, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, request, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(1, reply, IS_ARRAY, 0)
ZEND_END_ARG_INFO()


ZEND_FUNCTION(confirm_tarvelon_compiled);
/* Declarations of the handlers that tarvelon_functions.c defines with PHP_FUNCTION, so the table
   below can name them. */
ZEND_FUNCTION(tarv_load_config);
ZEND_FUNCTION(tarv_run_transaction);


/* Each entry pairs a function with its arginfo. The first field of the reply argument's
   ZEND_ARG_TYPE_INFO is 1, so that argument is passed by reference and the reply can be written
   into the script's variable. */
static const zend_function_entry ext_functions[] = {
	ZEND_FE(confirm_tarvelon_compiled, arginfo_confirm_tarvelon_compiled)
	ZEND_FE(tarv_load_config, arginfo_tarv_load_config)
	ZEND_FE(tarv_run_transaction, arginfo_tarv_run_transaction)
	ZEND_FE_END
};
