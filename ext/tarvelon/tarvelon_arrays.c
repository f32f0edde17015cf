/*
 * PHP arrays into TarvMaps and back.
 */
#include "tarvelon_arrays.h"

/* Room for the decimal text of any zend_long and its NUL. */
#define INTEGER_KEY_SIZE (MAX_LENGTH_OF_LONG + 1)

/* The name of an element: its string key, or the decimal text of its
 * integer key written into `buffer`. */
static const char *element_name(zend_ulong index, const zend_string *key, char *buffer)
{
	if (key != NULL) {
		return ZSTR_VAL(key);
	}
	snprintf(buffer, INTEGER_KEY_SIZE, ZEND_LONG_FMT, (zend_long)index);
	return buffer;
}

/* Converts a copy of the value, never the element itself: the caller's
 * array may be shared with other variables (copy-on-write). */
static zend_result add_element(TarvMap *map, zend_ulong index, zend_string *key, zval *value)
{
	zend_string *temporary;
	zend_string *text = zval_try_get_tmp_string(value, &temporary);
	if (text == NULL) {
		return FAILURE;
	}
	char number[INTEGER_KEY_SIZE];
	/* A pair that cannot be stored for want of memory is left out; the
	 * transaction goes on with the others. */
	tarv_add(map, element_name(index, key, number), ZSTR_VAL(text));
	zend_tmp_string_release(temporary);
	return SUCCESS;
}

zend_result php_to_tarv_array(HashTable *source, TarvMap **dest)
{
	TarvMap *map = tarv_create_map();
	*dest = map;
	if (map == NULL) {
		return SUCCESS;
	}
	zend_ulong index;
	zend_string *key;
	zval *value;
	ZEND_HASH_FOREACH_KEY_VAL_IND(source, index, key, value) {
		if (add_element(map, index, key, value) == FAILURE) {
			tarv_destroy_map(map);
			*dest = NULL;
			return FAILURE;
		}
	} ZEND_HASH_FOREACH_END();
	return SUCCESS;
}

void tarvelon_hold_value(zval *held, zval *value)
{
	if (Z_TYPE_P(held) != IS_ARRAY) {
		array_init(held);
	}
	zend_hash_next_index_insert_new(Z_ARRVAL_P(held), value);
}

/* Stores `value` under `name` as add_assoc_string_ex does (a name such as
 * "42" becomes an integer key), but without releasing the value it
 * replaces: that value goes to `replaced`. */
static void set_element(HashTable *array, const char *name, const char *value, zval *replaced)
{
	size_t length = strlen(name);
	zval text;
	ZVAL_STRING(&text, value);
	zval *element = zend_symtable_str_find(array, name, length);
	if (element == NULL) {
		zend_symtable_str_update(array, name, length, &text);
		return;
	}
	tarvelon_hold_value(replaced, element);
	ZVAL_COPY_VALUE(element, &text);
}

void tarv_to_php_array(TarvMap *source, zval *dest, zval *replaced)
{
	const char *name;
	const char *value;
	tarv_get_first(source, &name, &value);
	if (name == NULL) {
		return;
	}
	/* The array may be shared with other variables: write to our own copy. */
	SEPARATE_ARRAY(dest);
	while (name != NULL) {
		set_element(Z_ARRVAL_P(dest), name, value, replaced);
		tarv_get_next(source, &name, &value);
	}
}
