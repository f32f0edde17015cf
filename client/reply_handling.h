// The reply handling of a transaction: turns what the HTTP exchange left in
// the transaction (libcurl's result and error text, the HTTP status, the
// body) into the transaction's status and the pairs of its reply map, and
// writes the reply, fault and error entries of the log.
#ifndef TARV_REPLY_HANDLING_H
#define TARV_REPLY_HANDLING_H

#include "transaction.h"

// Dispatches on the libcurl result and then on the HTTP status: a reply
// (200) gives 0 or 4, a fault (500) 4 to 7, another status 3 (504) or 8, a
// failed transfer 3 (receive failures) or 2 (every other failure).
int process_reply(TarvTransaction* transaction);

#endif
