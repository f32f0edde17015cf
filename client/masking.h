// Masking of values before they reach the log.
#ifndef TARV_MASKING_H
#define TARV_MASKING_H

#include "safe_fields.h"

#include <xercesc/dom/DOMNode.hpp>

// Masks value in place (its length never changes). name may be NULL only when
// value is NULL or empty.
void tarv_mask_in_place(const char* name, char* value);

// A new malloc'd masked copy of value, of the same length; NULL when memory
// runs out. Neither argument may be NULL.
char* mask(const char* name, const char* value);

// Applies a value policy of the map text (TarvValuePolicy flags) to the
// value of the pair `name` in place; the length never changes.
void tarv_apply_value_policy(unsigned policy, SafeFields::MessageType type, const char* name,
                             char* value);

// Masks in place the user information ("user:password@") of a URL, with or
// without a scheme, as a run of x of its length; the length never changes.
void tarv_mask_url_credentials(char* url);

// Masks in place the texts of node and of all its descendants that the
// safe-fields table does not list; callers pass the document and a NULL path.
void tarv_mask_sensitive_data(SafeFields::MessageType type, xercesc::DOMNode* node,
                              const char* parent_path);

// A new malloc'd copy of a whole SOAP message text (the signed request, or a
// reply or fault body as received) with every maskable value masked: the
// nvpRequest/nvpReply lines pair by pair, the requestMessage/replyMessage
// element by field path, every other text as never safe. A text that cannot
// be parsed, masked or serialised comes back masked whole. NULL only when
// memory runs out. type is REQUEST for the request, REPLY for what the
// gateway sent.
char* tarv_mask_message_text(SafeFields::MessageType type, const char* text);

#endif
