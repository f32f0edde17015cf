// Masking of a whole SOAP message text (a signed request or a gateway reply)
// for the log: the diagnostic entries that show what went over the wire must
// not show a maskable value in the clear.
//
// The text is parsed with the hardened parser and masked as a copy:
//   - the message element where the protocol puts it, the Body's first
//     element child in the transaction's namespace, is masked by field: an
//     nvpRequest or nvpReply text pair by pair, as the map text of the
//     request or reply is, when it holds character data alone (otherwise
//     it is masked whole, and its attributes always are); a requestMessage
//     or replyMessage element by field path, as the request or reply
//     document is;
//   - of a SOAP fault, the fault code and the requestID that the reply map
//     takes as _faultCode and _faultRequestID stay in the clear: they are
//     what a merchant follows a fault up with;
//   - every other text and attribute value of the envelope (header, fault
//     string and the rest of the detail, the same element names anywhere
//     else, anything unexpected) is no field's own value and is masked
//     whole: the value rule would keep a secret that a gateway quotes at the
//     end of its fault string, and a field-by-field reading of an element
//     the protocol does not put there would show whatever it holds under a
//     safe name;
//   - the signature's digest and signature values are masked whole;
//   - namespace declarations keep the addresses that the protocol uses (the
//     transaction's, SOAP, WS-Security, XML Signature, XML Schema instance);
//     any other address is masked as the text beside it, whole outside the
//     message element (a gateway may echo a value into it in a fault as in
//     the fault string), by the value rule inside it, as in the request or
//     reply document;
//   - a processing instruction is masked whole, its target too.
// Whatever cannot be parsed, masked or serialised is masked whole: a failure
// never lets the text through.
#include <cstring>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "masking.h"
#include "soap_envelope.h"
#include "string_util.h"
#include "xml_helpers.h"

using xercesc::DOMDocument;
using xercesc::DOMNode;
using xercesc::XMLString;

namespace {

const XMLCh XC_ENVELOPE[] = u"Envelope";
const XMLCh XC_FAULT[] = u"Fault";
const XMLCh XC_FAULT_CODE[] = u"faultcode";
const XMLCh XC_REQUEST_ID[] = u"requestID";
const XMLCh XC_NVP_REQUEST[] = u"nvpRequest";
const XMLCh XC_NVP_REPLY[] = u"nvpReply";
const XMLCh XC_REQUEST_MESSAGE[] = u"requestMessage";
const XMLCh XC_REPLY_MESSAGE[] = u"replyMessage";
const XMLCh XC_DSIG_NAMESPACE_URI[] = u"http://www.w3.org/2000/09/xmldsig#";
const XMLCh XC_DIGEST_VALUE[] = u"DigestValue";
const XMLCh XC_SIGNATURE_VALUE[] = u"SignatureValue";
constexpr char MASK_CHAR = 'x';
constexpr char NEWLINE = '\n';
constexpr char EQUALS = '=';

void mask_whole(char* text) { memset(text, MASK_CHAR, strlen(text)); }

// Masks one "name=value" line in place as the map text masks a pair; a line
// without "=" is no pair and is masked whole.
void mask_nvp_line(SafeFields::MessageType type, char* line) {
  char* equals = strchr(line, EQUALS);
  if (equals == nullptr) {
    mask_whole(line);
    return;
  }
  *equals = '\0';
  tarv_apply_value_policy(TARV_VALUES_MASKED, type, line, equals + 1);
  *equals = EQUALS;
}

void mask_nvp_lines(SafeFields::MessageType type, char* text) {
  for (char* line = text; line != nullptr;) {
    char* end = strchr(line, NEWLINE);
    if (end != nullptr) *end = '\0';
    mask_nvp_line(type, line);
    if (end == nullptr) break;
    *end = NEWLINE;
    line = end + 1;
  }
}

// Replaces the content of the element, character data alone, by one text
// with every pair masked; the text as a whole when a kept byte is outside
// ASCII. False when the text cannot be converted or set.
bool mask_nvp_element(SafeFields::MessageType type, DOMNode* element) {
  char* utf8 = nullptr;
  if (tarv_xmlstring_to_utf8(element->getTextContent(), &utf8) != 0) return false;
  mask_nvp_lines(type, utf8);
  XMLCh* masked = nullptr;
  if (tarv_ascii_to_xmlstring(utf8, &masked) != 0) {
    mask_whole(utf8);
    if (tarv_ascii_to_xmlstring(utf8, &masked) != 0) masked = nullptr;
  }
  free(utf8);
  if (masked == nullptr) return false;
  element->setTextContent(masked);  // the document keeps its own copy
  free(masked);
  return true;
}

bool is_named(const DOMNode* node, const XMLCh* namespace_uri, const XMLCh* local_name) {
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE &&
         XMLString::equals(node->getNamespaceURI(), namespace_uri) &&
         XMLString::equals(node->getLocalName(), local_name);
}

bool is_signature_value(const DOMNode* node) {
  return is_named(node, XC_DSIG_NAMESPACE_URI, XC_DIGEST_VALUE) ||
         is_named(node, XC_DSIG_NAMESPACE_URI, XC_SIGNATURE_VALUE);
}

// The node after `node` in document order within the document element;
// with `enter` false the node's own descendants are passed over.
DOMNode* next_in_document(DOMNode* node, bool enter) {
  if (enter && node->getFirstChild() != nullptr) return node->getFirstChild();
  for (; node != nullptr; node = node->getParentNode())
    if (node->getNextSibling() != nullptr) return node->getNextSibling();
  return nullptr;
}

// The digest and signature value elements, outermost only, collected in one
// walk before any is changed: masking one replaces its children, and a walk
// over a live list of them would start again from the document's beginning
// after every change, which made a reply with thousands of them cost
// minutes. Outermost only, so that the texts read are disjoint.
std::vector<DOMNode*> signature_values(DOMDocument* document) {
  std::vector<DOMNode*> found;
  for (DOMNode* node = document->getDocumentElement(); node != nullptr;) {
    const bool value = is_signature_value(node);
    if (value) found.push_back(node);
    node = next_in_document(node, !value);
  }
  return found;
}

// The digest and the signature value are functions of the signed Body: where
// the Body's values are masked, bytes of either would let a reader test
// guesses of them. Every character of their texts is overwritten.
void mask_signature_values(DOMDocument* document) {
  std::vector<XMLCh> masked;
  for (DOMNode* element : signature_values(document)) {
    const XMLCh* text = element->getTextContent();
    const XMLSize_t length = text != nullptr ? XMLString::stringLen(text) : 0;
    masked.assign(length + 1, static_cast<XMLCh>(MASK_CHAR));
    masked[length] = 0;
    element->setTextContent(masked.data());
  }
}

// An element masked on its own terms and taken out of the tree while the rest
// is masked, so that the rest's masking does not pass over it again. An empty
// text, which no masking changes, holds its place: the masking replaces the
// processing instructions around it.
struct SetAside {
  DOMNode* node;
  DOMNode* placeholder;
};

const XMLCh XC_EMPTY[] = u"";

void set_aside(DOMNode* node, std::vector<SetAside>* aside) {
  DOMNode* placeholder = node->getOwnerDocument()->createTextNode(XC_EMPTY);
  node->getParentNode()->replaceChild(placeholder, node);
  // Recorded once in its place: what the record misses is not put back, and
  // the caller then masks the text whole.
  aside->push_back({node, placeholder});
}

// Sets aside every child of the element, in order.
void set_aside_children(DOMNode* element, std::vector<SetAside>* aside) {
  for (DOMNode* child = element->getFirstChild(); child != nullptr;) {
    DOMNode* next = child->getNextSibling();
    set_aside(child, aside);
    child = next;
  }
}

// True when the element holds character data alone: text and CDATA
// sections, or nothing.
bool holds_text_alone(const DOMNode* element) {
  for (const DOMNode* child = element->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    const auto kind = child->getNodeType();
    if (kind != DOMNode::TEXT_NODE && kind != DOMNode::CDATA_SECTION_NODE) return false;
  }
  return true;
}

// The first element among child and the siblings that follow it; NULL when
// there is none.
DOMNode* first_element_from(DOMNode* child) {
  while (child != nullptr && child->getNodeType() != DOMNode::ELEMENT_NODE)
    child = child->getNextSibling();
  return child;
}

// The Body's first element child: where the protocol puts the message, or a
// fault. NULL when the document is no SOAP envelope or its Body is empty.
DOMNode* body_content(DOMDocument* document) {
  DOMNode* envelope = document->getDocumentElement();
  if (!is_named(envelope, XC_SOAP_NAMESPACE_URI, XC_ENVELOPE)) return nullptr;
  for (DOMNode* child = first_element_from(envelope->getFirstChild()); child != nullptr;
       child = first_element_from(child->getNextSibling())) {
    if (is_named(child, XC_SOAP_NAMESPACE_URI, XC_BODY))
      return first_element_from(child->getFirstChild());
  }
  return nullptr;
}

// Masks the message element, when the Body's content is one of this
// transaction (its namespace, the names of the message type), and sets it
// aside; false when it cannot be masked.
bool mask_message_element(SafeFields::MessageType type, const XMLCh* namespace_uri,
                          DOMNode* content, std::vector<SetAside>* aside) {
  if (namespace_uri == nullptr) return true;
  const bool request = type == SafeFields::REQUEST;
  if (is_named(content, namespace_uri, request ? XC_NVP_REQUEST : XC_NVP_REPLY)) {
    // Only character data is read as pairs: the text of a comment, a
    // processing instruction or a child element would be joined to what
    // stands around it and put a value on another field's line. Such an
    // element is masked whole with the rest of the envelope.
    if (!holds_text_alone(content)) return true;
    if (!mask_nvp_element(type, content)) return false;
    // Its masked text alone stays apart: the element's attributes are no
    // pairs and are masked whole with the rest.
    set_aside_children(content, aside);
  } else if (is_named(content, namespace_uri, request ? XC_REQUEST_MESSAGE : XC_REPLY_MESSAGE)) {
    // With no parent path the element's children get their own names as
    // paths, exactly as in the request or reply document.
    tarv_mask_sensitive_data(type, namespace_uri, content, nullptr);
    set_aside(content, aside);
  }
  return true;
}

// Sets aside, to stay in the clear, the text that the reply handling reads
// from the element: its first child, when that is a text.
void keep_value_of(DOMNode* element, std::vector<SetAside>* aside) {
  DOMNode* value = element != nullptr ? element->getFirstChild() : nullptr;
  if (value == nullptr) return;
  const auto kind = value->getNodeType();
  if (kind == DOMNode::TEXT_NODE || kind == DOMNode::CDATA_SECTION_NODE) set_aside(value, aside);
}

// Of a fault, the code and the request id that the reply map holds as
// _faultCode and _faultRequestID, found as the reply handling finds them.
void keep_fault_references(DOMDocument* document, const XMLCh* namespace_uri,
                           std::vector<SetAside>* aside) {
  keep_value_of(tarv_get_node(document, nullptr, nullptr, XC_FAULT_CODE), aside);
  keep_value_of(tarv_get_node(document, namespace_uri, nullptr, XC_REQUEST_ID), aside);
}

// Masks what stands apart on its own terms (the message element) and sets
// aside what stays apart (it and the fault's references); false when the
// message cannot be masked.
bool mask_apart(SafeFields::MessageType type, const XMLCh* namespace_uri, DOMDocument* document,
                std::vector<SetAside>* aside) {
  DOMNode* content = body_content(document);
  if (content == nullptr) return true;
  if (type == SafeFields::REPLY && is_named(content, XC_SOAP_NAMESPACE_URI, XC_FAULT)) {
    keep_fault_references(document, namespace_uri, aside);
    return true;
  }
  return mask_message_element(type, namespace_uri, content, aside);
}

// Masks the document in place; false when that cannot be done safely.
bool mask_document(SafeFields::MessageType type, const XMLCh* namespace_uri,
                   DOMDocument* document) {
  std::vector<SetAside> aside;
  bool masked = false;
  try {
    if (mask_apart(type, namespace_uri, document, &aside)) {
      tarv_mask_all_values(namespace_uri, document);
      mask_signature_values(document);
      masked = true;
    }
    // Each back in its placeholder's place.
    for (const SetAside& set : aside)
      set.placeholder->getParentNode()->replaceChild(set.node, set.placeholder);
  } catch (...) {
    // A DOM operation refused or memory ran out: the caller masks whole.
    return false;
  }
  return masked;
}

}  // namespace

char* tarv_mask_message_text(SafeFields::MessageType type, const XMLCh* namespace_uri,
                             const char* text) {
  xercesc::DOMDocument* document = nullptr;
  char* error = nullptr;
  char error_allocated = 0;
  tarv_parse_xml(text, &document, &error, &error_allocated);
  if (error_allocated) free(error);

  char* masked = nullptr;
  if (document != nullptr) {
    if (mask_document(type, namespace_uri, document)) tarv_node_to_string(document, 0, &masked);
    document->release();
  }
  if (masked != nullptr) return masked;
  masked = tarv_strdup(text);
  if (masked != nullptr) mask_whole(masked);
  return masked;
}
