// Masking of namespace addresses in a copy of a document for the log.
#ifndef TARV_NAMESPACE_MASKING_H
#define TARV_NAMESPACE_MASKING_H

#include <xercesc/dom/DOMNode.hpp>

// True when the namespace address is one that the protocol uses: the
// transaction's own (transaction_namespace, which may be NULL), SOAP 1.1,
// WS-Security and its utility namespace, XML Signature, XML Schema instance
// (and the one address the prefix "xml" may have). Every other address in a
// namespace declaration is masked as the text beside it.
bool tarv_is_protocol_namespace(const XMLCh* address, const XMLCh* transaction_namespace);

// How an address that the protocol does not use is masked: as the text
// beside it. A sender may write a value into an address as into any text, so
// where the texts around it are masked whole (a fault, the envelope around
// the message, free text inside a message) the value rule would show the
// ends of what it quotes.
enum class TarvAddressMasking {
  BY_VALUE_RULE,  // inside a message's fields, under no field's name
  WHOLE,
};

// True for a namespace declaration ("xmlns" or "xmlns:prefix").
bool tarv_is_namespace_declaration(const xercesc::DOMNode* attribute);

// Masks the address of a namespace declaration in place unless the protocol
// uses it (tarv_is_protocol_namespace; transaction_namespace may be NULL).
// Throws when memory runs out.
void tarv_mask_declared_address(const XMLCh* transaction_namespace, TarvAddressMasking how,
                                xercesc::DOMNode* attribute);

// Puts the element, and each of its attributes that is no declaration, into
// the masked form of its namespace when the protocol does not use that one,
// so that the serialiser, which declares every node's namespace that the
// declarations in scope do not, finds it declared by the masked declaration
// and writes no address in the clear. Two attributes of one local name whose
// addresses mask alike leave one of them in the copy. `how` is the rule of
// the place the element stands in: where the declaration in scope stands in
// a place of the other rule (outside the message, the element inside), it no
// longer names the element's masked address, and the serialiser declares
// that on the element again. Throws when memory runs out.
void tarv_mask_namespaces_of(const XMLCh* transaction_namespace, TarvAddressMasking how,
                             xercesc::DOMNode* element);

#endif
