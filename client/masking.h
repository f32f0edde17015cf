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

// True when the name is a password's: it holds "password" or "passwd" in any
// case, anywhere (behind a merchant's prefix, inside a field path). Every
// masked copy of the log shows such a value as a run of x.
bool tarv_is_password_name(const char* name);

// What a map text shows of each value. The flags combine; every policy keeps
// each value's length, so the text has the length of the clear one. With
// either flag a password's value is masked whole.
enum TarvValuePolicy : unsigned {
  TARV_VALUES_CLEAR = 0,
  // Every value whose name the safe-fields table does not list, masked by the
  // value rule.
  TARV_VALUES_MASKED = 1u << 0,
  // The configuration's rule: the user information of a URL-valued setting
  // (user:password@) masked, every other setting in the clear, and a name
  // that is no setting masked as a field of the message type (the request).
  TARV_CONFIGURATION_MASKED = 1u << 1,
};

// Applies a value policy of the map text (TarvValuePolicy flags) to the
// value of the pair `name` in place; the length never changes.
void tarv_apply_value_policy(unsigned policy, SafeFields::MessageType type, const char* name,
                             char* value);

// The user information of a URL ("user:password" before the last "@" of the
// text), with or without a scheme: *start receives where it begins, the
// result is its length, 0 when the URL has none.
size_t tarv_url_user_information(const char* url, const char** start);

// Where the authority of the URL text [begin, end) begins: behind its
// scheme's "://" when the text begins with a scheme, else at begin.
const char* tarv_url_authority(const char* begin, const char* end);

// Masks in place, in node and all its descendants, the texts and attribute
// values whose field paths the safe-fields table does not list, by the value
// rule, and whole: those whose paths are a password's, every comment and
// processing instruction (its target too), and everything inside an element
// below the top that bears a message's name (nvpRequest, nvpReply,
// requestMessage, replyMessage). A namespace declaration keeps its address
// when the protocol uses it (namespace_masking.h; namespace_uri is the
// transaction's, may be NULL), else the address is masked as the texts
// beside it, by the value rule but whole inside such an element, and the
// elements and attributes of that namespace are moved into the masked
// address, so that the serialised copy declares no address in the clear.
// Callers pass the document and a NULL path. A processing instruction is
// replaced by one of a masked target, so node must not be one.
// Iterative: no depth of document exhausts the stack.
void tarv_mask_sensitive_data(SafeFields::MessageType type, const XMLCh* namespace_uri,
                              xercesc::DOMNode* node, const char* parent_path);

// Masks whole, in node and all its descendants, every text, CDATA section,
// comment, processing instruction (target and data) and attribute value,
// namespace addresses too unless the protocol uses them: for text that is no
// field's own value, into which a sender may echo a value anywhere. node
// must not be a processing instruction.
void tarv_mask_all_values(const XMLCh* namespace_uri, xercesc::DOMNode* node);

// A new malloc'd copy of a whole SOAP message text (the signed request, or a
// reply or fault body as received) with every maskable value masked. Only
// the message element where the protocol puts it, the SOAP Body's first
// element child in the transaction's namespace (namespace_uri), is masked
// by field: an nvpRequest/nvpReply text pair by pair when it holds text and
// CDATA sections alone (else whole; its attributes always whole), a
// requestMessage/replyMessage element by field path. Of a SOAP fault the
// fault code and the requestID that the reply map takes as _faultCode and
// _faultRequestID stay in the clear. Every other text and attribute value
// (the fault's string and the rest of its detail, the security header, the
// same element names anywhere else) is masked whole, and so is every
// namespace address there that the protocol does not use; processing
// instructions, and addresses inside the message element, as
// tarv_mask_sensitive_data says. A text that cannot be parsed, masked or
// serialised comes back masked whole. NULL only when memory runs out. type is
// REQUEST for the request, REPLY for what the gateway sent.
char* tarv_mask_message_text(SafeFields::MessageType type, const XMLCh* namespace_uri,
                             const char* text);

#endif
