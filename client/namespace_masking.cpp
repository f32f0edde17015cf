// Masking of namespace addresses for the log. A declaration names one of the
// namespaces that the protocol uses, whose addresses are fixed, public texts,
// or an address that the sender chose, which may have been written from a
// value (an address that carries a card number): that one is masked as the
// text beside it, by the value rule under no field's name inside a message,
// whole where that text is masked whole. The DOM keeps each element's and
// attribute's address apart from the declarations, and the serialiser
// declares a node's namespace again where the declaration in scope no longer
// names it: so the nodes are moved into the masked address as well, by the
// rule of the place they stand in. Where a declaration and its nodes stand in
// places of different rules, the node's own masked address is declared on it
// again, masked all the same.
#include "namespace_masking.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "masking.h"
#include "soap_envelope.h"
#include "xml_helpers.h"

using xercesc::DOMNode;
using xercesc::XMLString;

namespace {

const XMLCh* const PROTOCOL_NAMESPACES[] = {
    XC_SOAP_NAMESPACE_URI,
    u"http://schemas.xmlsoap.org/ws/2002/04/secext",   // WS-Security
    u"http://schemas.xmlsoap.org/ws/2002/07/utility",  // its utility namespace
    u"http://www.w3.org/2000/09/xmldsig#",             // XML Signature
    u"http://www.w3.org/2001/XMLSchema-instance",
    // Only this address may be bound to the prefix "xml": masked, the copy
    // would no longer be well-formed.
    u"http://www.w3.org/XML/1998/namespace",
};

// The masked form of an address, malloc'd: by the value rule under no
// field's name, or whole; whole too when a kept byte is outside ASCII (which
// the DOM text cannot take back). Throws when memory runs out.
XMLCh* masked_address(const XMLCh* address, TarvAddressMasking how) {
  char* utf8 = nullptr;
  if (tarv_xmlstring_to_utf8(address, &utf8) != 0 || utf8 == nullptr) throw std::bad_alloc();
  // No name masks whole.
  tarv_mask_in_place(how == TarvAddressMasking::WHOLE ? nullptr : "", utf8);
  XMLCh* masked = nullptr;
  if (tarv_ascii_to_xmlstring(utf8, &masked) != 0) {
    memset(utf8, 'x', strlen(utf8));
    if (tarv_ascii_to_xmlstring(utf8, &masked) != 0) masked = nullptr;
  }
  free(utf8);
  if (masked == nullptr) throw std::bad_alloc();
  return masked;
}

bool masks_address(const XMLCh* transaction_namespace, const XMLCh* address) {
  return address != nullptr && address[0] != 0 &&
         !tarv_is_protocol_namespace(address, transaction_namespace);
}

// Moves the node (an element or attribute read with namespaces, which the
// DOM renames in place) into the masked form of its namespace.
void move_into_masked_namespace(const XMLCh* transaction_namespace, TarvAddressMasking how,
                                DOMNode* node) {
  const XMLCh* address = node->getNamespaceURI();
  if (!masks_address(transaction_namespace, address) || node->getLocalName() == nullptr) return;
  const TarvXmlTextOwner masked(masked_address(address, how));
  node->getOwnerDocument()->renameNode(node, masked.get(), node->getNodeName());
}

}  // namespace

bool tarv_is_protocol_namespace(const XMLCh* address, const XMLCh* transaction_namespace) {
  if (address == nullptr) return false;
  if (transaction_namespace != nullptr && XMLString::equals(address, transaction_namespace))
    return true;
  for (const XMLCh* known : PROTOCOL_NAMESPACES)
    if (XMLString::equals(address, known)) return true;
  return false;
}

bool tarv_is_namespace_declaration(const DOMNode* attribute) {
  return XMLString::equals(attribute->getNamespaceURI(), xercesc::XMLUni::fgXMLNSURIName);
}

void tarv_mask_declared_address(const XMLCh* transaction_namespace, TarvAddressMasking how,
                                DOMNode* attribute) {
  const XMLCh* address = attribute->getNodeValue();
  if (!masks_address(transaction_namespace, address)) return;
  const TarvXmlTextOwner masked(masked_address(address, how));
  attribute->setNodeValue(masked.get());
}

void tarv_mask_namespaces_of(const XMLCh* transaction_namespace, TarvAddressMasking how,
                             DOMNode* element) {
  move_into_masked_namespace(transaction_namespace, how, element);
  // Renaming an attribute takes it out of the element's map and puts it
  // back, so the ones to rename are listed first.
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  std::vector<DOMNode*> named;
  for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
    DOMNode* attribute = attributes->item(i);
    if (!tarv_is_namespace_declaration(attribute) &&
        masks_address(transaction_namespace, attribute->getNamespaceURI()))
      named.push_back(attribute);
  }
  for (DOMNode* attribute : named)
    move_into_masked_namespace(transaction_namespace, how, attribute);
}
