// Finding elements by namespace, name and parent, reading their values and
// setting or inserting elements with a text value.
#include <cstdlib>

#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include "xml_helpers.h"

using namespace xercesc;

namespace {

const XMLCh XC_COLON[] = {chColon, chNull};

// The elements named `name` in document order: by namespace and local name
// ("*" matches every namespace), or by exact tag name, prefix included, when
// no namespace is given.
DOMNodeList* candidates(DOMDocument* document, const XMLCh* namespace_uri, const XMLCh* name) {
  if (namespace_uri != nullptr) return document->getElementsByTagNameNS(namespace_uri, name);
  return document->getElementsByTagName(name);
}

bool parent_is_named(const DOMNode* element, const XMLCh* parent_name) {
  const DOMNode* parent = element->getParentNode();
  return parent != nullptr && XMLString::compareString(parent->getLocalName(), parent_name) == 0;
}

// The parent's prefix, ":" and name in a malloc'd buffer, or `name` itself
// when the parent has no prefix. *allocated tells whether to free it; NULL
// when memory runs out.
const XMLCh* qualified_name(const DOMNode* parent, const XMLCh* name, XMLCh** allocated) {
  *allocated = nullptr;
  const XMLCh* prefix = parent->getPrefix();
  if (prefix == nullptr) return name;
  const XMLSize_t units =
      XMLString::stringLen(prefix) + XMLString::stringLen(XC_COLON) + XMLString::stringLen(name);
  *allocated = static_cast<XMLCh*>(malloc(units * sizeof(XMLCh) + sizeof(XMLCh)));
  if (*allocated == nullptr) return nullptr;
  XMLString::copyString(*allocated, prefix);
  XMLString::catString(*allocated, XC_COLON);
  XMLString::catString(*allocated, name);
  return *allocated;
}

// A new element `qname` in `namespace_uri` holding one text node with
// `value`; NULL when the DOM refuses either creation.
DOMElement* element_with_text(DOMDocument* document, const XMLCh* namespace_uri,
                              const XMLCh* qname, const XMLCh* value) {
  DOMElement* element = nullptr;
  try {
    element = document->createElementNS(namespace_uri, qname);
    element->appendChild(document->createTextNode(value));
    return element;
  } catch (...) {
    if (element != nullptr) element->release();
    return nullptr;
  }
}

// Inserts the new element after `after` (at the end when `after` has no next
// sibling), or as the parent's first child without `after`. A reference node
// outside the parent makes the DOM refuse; the parent then stays unchanged.
bool insert_element(DOMNode* parent, DOMElement* element, const DOMNode* after) {
  DOMNode* reference = after != nullptr ? after->getNextSibling() : parent->getFirstChild();
  try {
    parent->insertBefore(element, reference);
    return true;
  } catch (...) {
    element->release();
    return false;
  }
}

// The new element under the first `parent_name` in `namespace_uri`, with the
// parent's prefix; NULL when there is no such parent or the DOM refuses.
DOMNode* insert_new_element(DOMDocument* document, const XMLCh* namespace_uri,
                            const XMLCh* parent_name, const XMLCh* name, const XMLCh* value,
                            const DOMNode* after) {
  DOMNode* parent = tarv_get_node(document, namespace_uri, nullptr, parent_name);
  if (parent == nullptr) return nullptr;
  XMLCh* qname_buffer = nullptr;
  const XMLCh* qname = qualified_name(parent, name, &qname_buffer);
  if (qname == nullptr) return nullptr;
  DOMElement* element = element_with_text(document, namespace_uri, qname, value);
  free(qname_buffer);
  if (element == nullptr || !insert_element(parent, element, after)) return nullptr;
  return element;
}

}  // namespace

DOMNode* tarv_get_node(DOMDocument* document, const XMLCh* namespace_uri,
                       const XMLCh* parent_name, const XMLCh* name) {
  if (document == nullptr || name == nullptr) return nullptr;
  DOMNodeList* list = candidates(document, namespace_uri, name);
  const XMLSize_t count = list != nullptr ? list->getLength() : 0;
  for (XMLSize_t i = 0; i < count; ++i) {
    DOMNode* element = list->item(i);
    if (element == nullptr) continue;
    if (parent_name == nullptr || parent_is_named(element, parent_name)) return element;
  }
  return nullptr;
}

DOMNode* tarv_get_text_node(DOMDocument* document, const XMLCh* namespace_uri,
                            const XMLCh* parent_name, const XMLCh* name) {
  DOMNode* element = tarv_get_node(document, namespace_uri, parent_name, name);
  return element != nullptr ? element->getFirstChild() : nullptr;
}

char* tarv_get_node_value(DOMDocument* document, const XMLCh* namespace_uri,
                          const XMLCh* parent_name, const XMLCh* name) {
  DOMNode* child = tarv_get_text_node(document, namespace_uri, parent_name, name);
  if (child == nullptr) return nullptr;
  const XMLCh* value = child->getNodeValue();
  if (value == nullptr) return nullptr;
  char* text = nullptr;
  tarv_xmlstring_to_utf8(value, &text);
  return text;
}

DOMNode* tarv_set_node(DOMDocument* document, const XMLCh* namespace_uri,
                       const XMLCh* parent_name, const XMLCh* name, const char* value,
                       DOMNode* after) {
  XMLCh* utf16 = nullptr;
  if (tarv_ascii_to_xmlstring(value, &utf16) != 0) return nullptr;
  // Owned: the lookups below may throw when the DOM runs out of memory.
  const TarvXmlTextOwner converted(utf16);
  DOMNode* node = nullptr;
  DOMNode* existing = tarv_get_text_node(document, namespace_uri, parent_name, name);
  if (existing != nullptr) {
    try {
      existing->setNodeValue(converted.get());
      node = existing;
    } catch (...) {
      node = nullptr;  // a read-only node keeps its value
    }
  } else if (document != nullptr) {
    node = insert_new_element(document, namespace_uri, parent_name, name, converted.get(), after);
  }
  return node;
}
