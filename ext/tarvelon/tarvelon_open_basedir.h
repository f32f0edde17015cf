/*
 * The core's transaction under PHP's open_basedir.
 */
#ifndef TARVELON_OPEN_BASEDIR_H
#define TARVELON_OPEN_BASEDIR_H

#include "php_tarvelon.h"

/* The core's tarv_run_transaction. Under open_basedir the core first asks
 * about each file it would read or write (key file, CA bundle, log file),
 * with the path it computed, and fails the transaction with status 1 when
 * open_basedir does not allow one, as PHP's file functions would refuse it.
 * Without open_basedir nothing is checked.
 *
 * No warning is given and no script code runs inside the core. Should PHP
 * end the script during a check (its memory limit), the end is held until
 * the core has returned and is then raised here (zend_bailout), the reply
 * map already in *reply. */
int tarvelon_run_core_transaction(TarvMap *config, TarvMap *request, TarvMap **reply);

#endif /* TARVELON_OPEN_BASEDIR_H */
