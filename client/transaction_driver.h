// The driver's own stages of a transaction, around the stages of the
// pipeline (settings, client information, signing, HTTP exchange, reply).
// Each returns 0 or the TarvStatus with which the transaction ends.
#ifndef TARV_TRANSACTION_DRIVER_H
#define TARV_TRANSACTION_DRIVER_H

#include "transaction.h"

// Resets the record, creates the reply map, checks the process-wide
// resources and the parameters, parses an XML request, computes the settings,
// has the caller's path check (transaction->path_check, set before) look at
// the files they name, adds the client information and prepares the log. The
// log is ready only when it returns 0 with logging enabled.
int initialize(TarvMap* config, TarvMap* request, TarvMap** reply, TarvTransaction* transaction);

// The NVP form, or the XML form when the request holds _xmlDocument: then
// the newest such pair is parsed into transaction->request_document.
int determine_request_type(TarvTransaction* transaction);

// Signs, sends and reads the reply; the first stage that fails ends it.
int run_transaction(TarvTransaction* transaction);

// Releases what the transaction owns; the caller's maps stay untouched.
void cleanup(TarvTransaction* transaction);

#endif
