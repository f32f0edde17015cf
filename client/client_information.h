// The client-information fields every request carries: the client library,
// its version, the operating environment and the signer's version.
#ifndef TARV_CLIENT_INFORMATION_H
#define TARV_CLIENT_INFORMATION_H

#include <xercesc/dom/DOMNode.hpp>

#include "tarvelon.h"

struct TarvTransaction;

// Adds the four fields to the request: as pairs of the request map in the NVP
// form, as elements of the requestMessage in the XML form. 0, or 1 after the
// failure report of the field that could not be set.
int set_client_information(TarvTransaction* transaction);

// Adds the pair when the map holds no pair of that name; otherwise appends
// "/" and value to the newest such pair's value. 0, or -1 when memory runs
// out or the map's length would overflow (the map is then unchanged).
int add_or_append(TarvMap* map, const char* name, const char* value);

// Sets the field's element under requestMessage to value, prefixed with the
// request map's value of name8 and "/" when the map holds one. Returns the
// node the next field is to follow, or NULL on failure.
xercesc::DOMNode* set_request_node(TarvTransaction* transaction, const XMLCh* name,
                                   const char* value, xercesc::DOMNode* after, const char* name8);

#endif
