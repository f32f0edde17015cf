// Masking of an XML request or reply document before it is logged: every text
// and attribute value whose field path the safe-fields table does not list is
// masked in place by the value rule. Masked whole are: a value whose path is
// a password's; the text of every comment and processing instruction, which
// is no field's value, and free text may hold a short secret at either end
// that the value rule would keep; and everything inside an element below the
// top that bears a message's name, which is no message of this transaction
// and must not be read as one. Namespace declarations stay: they name
// namespaces, not values.
//
// The walk is iterative, in document order, so that no depth of document can
// exhaust the stack; the field paths of the open elements are kept in one
// growing buffer.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "masking.h"
#include "xml_helpers.h"

using xercesc::DOMNode;
using xercesc::XMLString;

namespace {

// Longest field path the walk builds; deeper paths become FORCED_UNSAFE_NAME,
// which no group and no list of the table holds, so texts below are masked.
constexpr size_t MAX_LENGTH = 128;
constexpr const char* FORCED_UNSAFE_NAME = "UNSAFE";
// In its place where the path cut short was a password's, so that the texts
// below are still masked whole.
constexpr const char* FORCED_UNSAFE_PASSWORD_NAME = "UNSAFE_password";
constexpr const char* UNDERSCORE = "_";
// Set in place of a text whose masked form cannot be made.
const XMLCh VALUE_IF_MASKING_FAILS[] = u"MASKED";

// Sets the node's value to its masked form: by the value rule under the
// field path `name`, or whole for a null name (as tarv_mask_in_place does).
// "MASKED" when the value cannot be converted to UTF-8 or its masked form
// back to UTF-16 (a kept byte outside ASCII, or no memory): a failure never
// leaves the value readable.
void set_masked_value(DOMNode* node, const char* name) {
  const XMLCh* text = node->getNodeValue();
  // Blank, tab, carriage return and line feed only: nothing to hide.
  if (text == nullptr || text[0] == 0) return;
  if (xercesc::XMLChar1_0::isAllSpaces(text, XMLString::stringLen(text))) return;

  const XMLCh* replacement = VALUE_IF_MASKING_FAILS;
  char* utf8 = nullptr;
  XMLCh* masked = nullptr;
  if (tarv_xmlstring_to_utf8(text, &utf8) == 0 && utf8 != nullptr) {
    tarv_mask_in_place(name, utf8);
    if (tarv_ascii_to_xmlstring(utf8, &masked) == 0 && masked != nullptr) replacement = masked;
  }
  try {
    node->setNodeValue(replacement);  // the document keeps its own copy
  } catch (...) {
    // Only read-only nodes refuse a value, and the walk never enters the
    // entity references that hold them; nothing may escape into the caller.
  }
  free(utf8);
  free(masked);
}

// Comments and processing instructions are no field's value: free text may
// hold a short secret at either end that the value rule would keep, so they
// are masked whole.
void mask_whole(DOMNode* node) { set_masked_value(node, nullptr); }

// Texts and attribute values are fields: a password's masked whole, others
// in the clear when their path is listed as safe, else masked by the value
// rule.
void mask_field(SafeFields::MessageType type, DOMNode* node, const char* path) {
  if (path != nullptr && tarv_is_password_name(path)) {
    mask_whole(node);
    return;
  }
  if (path != nullptr && gSafeFields.IsSafe(type, path)) return;
  set_masked_value(node, path != nullptr ? path : "");
}

// The UTF-8 local name of the node: empty for the document node, the node name
// for an element or attribute made without namespaces (which has no local
// name). NULL when it cannot be converted.
char* local_name_of(const DOMNode* node) {
  const XMLCh* name = node->getLocalName();
  if (name == nullptr && node->getNodeType() != DOMNode::DOCUMENT_NODE) name = node->getNodeName();
  char* utf8 = nullptr;
  if (tarv_xmlstring_to_utf8(name, &utf8) != 0) return nullptr;
  return utf8;
}

bool starts_afresh_below(const char* path) {
  return path == nullptr || path[0] == '\0' || strcmp(path, REQUEST_MESSAGE) == 0 ||
         strcmp(path, REPLY_MESSAGE) == 0;
}

// Writes into path (MAX_LENGTH + 1 bytes) the field path of the node (an
// element or an attribute) below an element with parent_path.
void build_path(const char* parent_path, const DOMNode* node, char* path) {
  char* local_name = local_name_of(node);
  size_t parent_length = parent_path != nullptr ? strlen(parent_path) : 0;
  // An unconvertible name could hide anything: treat it like an overlong path.
  // The separator is counted even where the path would start afresh.
  if (local_name == nullptr || parent_length + 1 + strlen(local_name) > MAX_LENGTH) {
    const bool password = (parent_path != nullptr && tarv_is_password_name(parent_path)) ||
                          (local_name != nullptr && tarv_is_password_name(local_name));
    strcpy(path, password ? FORCED_UNSAFE_PASSWORD_NAME : FORCED_UNSAFE_NAME);
  } else if (starts_afresh_below(parent_path)) {
    strcpy(path, local_name);
  } else {
    strcpy(path, parent_path);
    strcat(path, UNDERSCORE);
    strcat(path, local_name);
  }
  free(local_name);
}

bool is_namespace_declaration(const DOMNode* attribute) {
  return XMLString::equals(attribute->getNamespaceURI(), xercesc::XMLUni::fgXMLNSURIName);
}

void mask_attribute(SafeFields::MessageType type, DOMNode* attribute, const char* element_path) {
  if (is_namespace_declaration(attribute)) return;
  char path[MAX_LENGTH + 1];
  build_path(element_path, attribute, path);
  mask_field(type, attribute, path);
}

void mask_attributes(SafeFields::MessageType type, DOMNode* element, const char* element_path) {
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  if (attributes == nullptr) return;
  for (XMLSize_t i = 0; i < attributes->getLength(); ++i)
    mask_attribute(type, attributes->item(i), element_path);
}

// The field paths of the elements the walk is inside, innermost last, in one
// buffer: each path is kept NUL-terminated at its recorded offset. Below them
// lies the caller's path of the walk's root, which may be NULL.
class PathStack {
 public:
  explicit PathStack(const char* outer) : outer_is_null_(outer == nullptr) {
    push_text(outer != nullptr ? outer : "");
  }
  const char* current() const {
    return starts_.size() == 1 && outer_is_null_ ? nullptr : buffer_.data() + starts_.back();
  }
  void push_child(const DOMNode* node) {
    char path[MAX_LENGTH + 1];
    build_path(current(), node, path);
    push_text(path);
  }
  void pop() {
    buffer_.resize(starts_.back());
    starts_.pop_back();
  }

 private:
  void push_text(const char* text) {
    starts_.push_back(buffer_.size());
    buffer_.insert(buffer_.end(), text, text + strlen(text) + 1);
  }
  std::vector<char> buffer_;
  std::vector<size_t> starts_;
  const bool outer_is_null_;
};

const XMLCh* const MESSAGE_NAMES[] = {u"nvpRequest", u"nvpReply", u"requestMessage",
                                      u"replyMessage"};

// An element that bears a message's name below the walk's root and below the
// document element: no message of this transaction, so its content is free
// text. The root (the message element of an envelope) and the document
// element (of a request or reply document) are the message itself.
bool is_message_inside_message(const DOMNode* node, const DOMNode* root) {
  if (node == root || node->getNodeType() != DOMNode::ELEMENT_NODE) return false;
  const XMLCh* name = node->getLocalName();
  if (name == nullptr) name = node->getNodeName();
  bool message_name = false;
  for (const XMLCh* candidate : MESSAGE_NAMES) message_name |= XMLString::equals(name, candidate);
  // The name first: asking a DOM node for its parent costs a dynamic cast.
  if (!message_name) return false;
  const DOMNode* parent = node->getParentNode();
  return parent != nullptr && parent->getNodeType() != DOMNode::DOCUMENT_NODE;
}

void mask_everything(DOMNode* root);

bool opens_path(const DOMNode* node) {
  return node->getNodeType() == DOMNode::ELEMENT_NODE ||
         node->getNodeType() == DOMNode::DOCUMENT_NODE;
}

// Masks the value of a node that opens no path; `path` is its parent's.
void mask_leaf(SafeFields::MessageType type, DOMNode* node, const char* path) {
  switch (node->getNodeType()) {
    case DOMNode::TEXT_NODE:
    case DOMNode::CDATA_SECTION_NODE:
      mask_field(type, node, path);
      break;
    case DOMNode::COMMENT_NODE:
    case DOMNode::PROCESSING_INSTRUCTION_NODE:
      mask_whole(node);
      break;
    case DOMNode::ATTRIBUTE_NODE:
      mask_attribute(type, node, path);
      break;
    default:
      // Entity references and the document type are not entered.
      break;
  }
}

// The node after `node` in document order once its subtree is done, within
// root; each element left on the way up closes its path. NULL at the end.
DOMNode* next_after_subtree(DOMNode* node, DOMNode* root, PathStack* paths) {
  while (node != root && node->getNextSibling() == nullptr) {
    node = node->getParentNode();
    if (paths != nullptr) paths->pop();
  }
  return node == root ? nullptr : node->getNextSibling();
}

// The walk in document order below and including root. Masking changes
// values only, never the tree, so following siblings and parents is safe.
void walk(SafeFields::MessageType type, DOMNode* root, const char* parent_path) {
  PathStack paths(parent_path);
  DOMNode* node = root;
  while (node != nullptr) {
    if (!opens_path(node)) {
      mask_leaf(type, node, paths.current());
      node = next_after_subtree(node, root, &paths);
      continue;
    }
    if (is_message_inside_message(node, root)) {
      mask_everything(node);
      node = next_after_subtree(node, root, &paths);
      continue;
    }
    paths.push_child(node);
    if (node->getNodeType() == DOMNode::ELEMENT_NODE) mask_attributes(type, node, paths.current());
    if (node->hasChildNodes()) {
      node = node->getFirstChild();
      continue;
    }
    paths.pop();
    node = next_after_subtree(node, root, &paths);
  }
}

// Every value below and including root masked whole (namespace declarations
// aside). The fallback when the path buffer cannot grow, as it needs no
// memory of its own.
void mask_everything(DOMNode* root) {
  DOMNode* node = root;
  while (node != nullptr) {
    if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
      const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
      for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i)
        if (!is_namespace_declaration(attributes->item(i)))
          mask_whole(attributes->item(i));
    } else if (node->getNodeType() != DOMNode::DOCUMENT_NODE) {
      mask_whole(node);
    }
    if (opens_path(node) && node->hasChildNodes()) {
      node = node->getFirstChild();
      continue;
    }
    node = next_after_subtree(node, root, nullptr);
  }
}

}  // namespace

void tarv_mask_all_values(DOMNode* node) {
  if (node != nullptr) mask_everything(node);
}

void tarv_mask_sensitive_data(SafeFields::MessageType type, DOMNode* node,
                              const char* parent_path) {
  if (node == nullptr) return;
  try {
    walk(type, node, parent_path);
  } catch (...) {
    // No memory for the paths: mask the rest, and what was done, whole.
    mask_everything(node);
  }
}
