/*
 * The constants scripts use with the extension: configuration keys, special
 * keys of requests and replies, add behaviours, proxy types and statuses.
 * They are registered in the order of the tables below, persistent, with
 * the names written exactly as here (PHP constants are case-sensitive).
 */
#include "php_tarvelon.h"

typedef struct {
	const char *name;
	const char *value;
} string_constant;

typedef struct {
	const char *name;
	zend_long value;
} long_constant;

/* The name as text and the value the core's header gives it. */
#define CONSTANT(name) {#name, name}

static const string_constant STRING_CONSTANTS[] = {
	CONSTANT(TARV_C_MERCHANT_ID),
	CONSTANT(TARV_C_KEYS_DIRECTORY),
	CONSTANT(TARV_C_SEND_TO_PRODUCTION),
	CONSTANT(TARV_C_TARGET_API_VERSION),
	CONSTANT(TARV_C_KEY_FILENAME),
	CONSTANT(TARV_C_SERVER_URL),
	CONSTANT(TARV_C_NAMESPACE_URI),
	CONSTANT(TARV_C_PASSWORD),
	CONSTANT(TARV_C_ENABLE_LOG),
	CONSTANT(TARV_C_LOG_DIRECTORY),
	CONSTANT(TARV_C_LOG_FILENAME),
	CONSTANT(TARV_C_LOG_MAXIMUM_SIZE),
	CONSTANT(TARV_C_TIMEOUT),
	CONSTANT(TARV_C_PROXY_SERVER),
	CONSTANT(TARV_C_PROXY_USERNAME),
	CONSTANT(TARV_C_PROXY_PASSWORD),
	CONSTANT(TARV_C_SSL_CERT_FILE),
	CONSTANT(TARV_SK_XML_DOCUMENT),
	CONSTANT(TARV_SK_ERROR_INFO),
	CONSTANT(TARV_SK_RAW_REPLY),
	CONSTANT(TARV_SK_FAULT_DOCUMENT),
	CONSTANT(TARV_SK_FAULT_CODE),
	CONSTANT(TARV_SK_FAULT_STRING),
	CONSTANT(TARV_SK_FAULT_REQUEST_ID),
};

/* The statuses with the binding's own -1 second, right after TARV_S_OK. */
static const long_constant LONG_CONSTANTS[] = {
	CONSTANT(TARV_AB_NO_CHECK),
	CONSTANT(TARV_AB_KEEP_CURRENT),
	CONSTANT(TARV_AB_OVERWRITE),
	CONSTANT(TARV_PT_HTTP),
	CONSTANT(TARV_PT_SOCKS5),
	CONSTANT(TARV_S_OK),
	CONSTANT(TARV_S_PHP_PARAM_ERROR),
	CONSTANT(TARV_S_PRE_SEND_ERROR),
	CONSTANT(TARV_S_SEND_ERROR),
	CONSTANT(TARV_S_RECEIVE_ERROR),
	CONSTANT(TARV_S_POST_RECEIVE_ERROR),
	CONSTANT(TARV_S_CRITICAL_SERVER_FAULT),
	CONSTANT(TARV_S_SERVER_FAULT),
	CONSTANT(TARV_S_OTHER_FAULT),
	CONSTANT(TARV_S_HTTP_ERROR),
};

/* Registration cannot fail in a way the module could act on; PHP reports a
 * clash with an existing constant itself. */
void tarvelon_register_constants(int module_number)
{
	const int flags = CONST_CS | CONST_PERSISTENT;
	for (size_t i = 0; i < sizeof STRING_CONSTANTS / sizeof STRING_CONSTANTS[0]; i++) {
		const string_constant *c = &STRING_CONSTANTS[i];
		zend_register_string_constant(c->name, strlen(c->name), c->value, flags, module_number);
	}
	for (size_t i = 0; i < sizeof LONG_CONSTANTS / sizeof LONG_CONSTANTS[0]; i++) {
		const long_constant *c = &LONG_CONSTANTS[i];
		zend_register_long_constant(c->name, strlen(c->name), c->value, flags, module_number);
	}
}
