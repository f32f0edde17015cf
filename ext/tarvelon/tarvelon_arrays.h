/*
 * Conversion between PHP arrays and the core's TarvMaps.
 */
#ifndef TARVELON_ARRAYS_H
#define TARVELON_ARRAYS_H

#include "php_tarvelon.h"

/* A new map with one pair per element of `source`, in the array's order.
 * Names: a string key as it is; an integer key (PHP stores keys such as
 * "42" as integers) as its decimal text. Values: PHP's string form of each
 * value, as a (string) cast gives it. Key and value end at a NUL byte.
 * The array is only read: its elements keep their own values and kinds.
 *
 * *dest is NULL when the map cannot be allocated. FAILURE (and *dest NULL)
 * when a value cannot be converted, an exception then being pending. */
zend_result php_to_tarv_array(HashTable *source, TarvMap **dest);

/* Adds every pair of `source` (nothing for NULL) to the array `dest`, in
 * the map's order; an element of that name gets the pair's value in its
 * place, so of several pairs of one name the one added to the map first
 * ends in the array. Elements already in `dest` stay.
 *
 * No script code runs while `dest` is written: a value that a pair replaces
 * is not released (which could run an object's destructor, and that could
 * change or free `dest`) but moved into the array `replaced` as by
 * tarvelon_hold_value. The caller releases `replaced` (zval_ptr_dtor) once
 * it is done with `dest`. */
void tarv_to_php_array(TarvMap *source, zval *dest, zval *replaced);

/* Moves `value`, with the reference to it that its holder had, into the
 * array `held`, which is made when first needed (an undefined zval
 * before). */
void tarvelon_hold_value(zval *held, zval *value);

#endif /* TARVELON_ARRAYS_H */
