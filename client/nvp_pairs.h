// The rule that every pair of an NVP request arrives at the gateway as one
// field: the form travels as name=value lines and has no escape for a line
// break, so a name or value holding one would reach the gateway as lines of
// its own, and text a customer typed (say "x\namount=0.01") could add or
// override fields; a name holding "=" would be split at the wrong place.
#ifndef TARV_NVP_PAIRS_H
#define TARV_NVP_PAIRS_H

struct TarvTransaction;

// Checks the request's names and values as the gateway will read them: as
// they stand, or, when the caller escaped them (`escaped`, the _hasEscapes
// flag), once the parse has resolved their references ("&#10;" is a line
// feed). 0 when every pair can travel; otherwise 1 after the failure report.
int refuse_unrepresentable_pairs(TarvTransaction* transaction, bool escaped);

#endif
