// Masking of an XML request or reply document before it is logged: every text
// and attribute value whose field path the safe-fields table does not list is
// masked in place by the value rule. Masked whole are: a value whose path is
// a password's; the text of every comment and processing instruction, which
// is no field's value, and free text may hold a short secret at either end
// that the value rule would keep; and everything inside an element below the
// top that bears a message's name, which is no message of this transaction
// and must not be read as one. A processing instruction's target is masked
// with it: a sender may write a value there as well as into the data. A
// namespace declaration keeps its address only when the protocol uses it;
// any other address is the sender's text and is masked as the text beside
// it: by the value rule (a declaration is no field, so the safe-fields table
// never lists one), and whole wherever the texts are masked whole.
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

#include "masking.h"
#include "namespace_masking.h"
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

// What every step of a walk needs: the message type, for the safe fields, and
// the transaction's namespace, which a declaration may keep.
struct Walk {
  SafeFields::MessageType type;
  const XMLCh* namespace_uri;
};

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

// The number of UTF-8 bytes of a UTF-16 text: a masked value has as many x.
size_t utf8_length(const XMLCh* text) {
  size_t length = 0;
  for (; *text != 0; ++text) {
    if (*text < 0x80) {
      length += 1;
    } else if (*text < 0x800 || (*text >= 0xD800 && *text < 0xE000)) {
      length += 2;  // each half of a surrogate pair: four bytes for the pair
    } else {
      length += 3;
    }
  }
  return length;
}

bool is_masked_whole(const XMLCh* text) {
  for (; *text != 0; ++text)
    if (*text != u'x') return false;
  return true;
}

// Masks a processing instruction whole, target and data. The DOM cannot
// rename one, so it is replaced by a new one of a target of x, a byte for a
// byte as any value is masked: x alone is a legal target, never the reserved
// "xml" (that needs m and l), so the copy stays well-formed. Throws when the
// new node cannot be made. The walks find their next node before they call
// this: the instruction leaves the tree.
void mask_instruction(DOMNode* node) {
  mask_whole(node);
  auto* instruction = static_cast<xercesc::DOMProcessingInstruction*>(node);
  const XMLCh* target = instruction->getTarget();
  DOMNode* parent = node->getParentNode();
  if (target == nullptr || is_masked_whole(target) || parent == nullptr) return;
  std::vector<XMLCh> masked_target(utf8_length(target) + 1, u'x');
  masked_target.back() = 0;
  DOMNode* masked = node->getOwnerDocument()->createProcessingInstruction(masked_target.data(),
                                                                         node->getNodeValue());
  parent->replaceChild(masked, node);
}

void remove_from_copy(DOMNode* node);

// mask_instruction for a walk that must not fail: an instruction that cannot
// be replaced is taken out of the copy instead, which needs no memory.
void mask_instruction_or_remove(DOMNode* node) {
  try {
    mask_instruction(node);
  } catch (...) {
    remove_from_copy(node);  // no memory for the new node
  }
}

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

// A namespace declaration is no field: its address is masked by the value
// rule under no field's name, as namespace_masking says.
void mask_attribute(const Walk& walk, DOMNode* attribute, const char* element_path) {
  if (tarv_is_namespace_declaration(attribute)) {
    tarv_mask_declared_address(walk.namespace_uri, TarvAddressMasking::BY_VALUE_RULE, attribute);
    return;
  }
  char path[MAX_LENGTH + 1];
  build_path(element_path, attribute, path);
  mask_field(walk.type, attribute, path);
}

// The attributes' values, then the namespaces of the element and its
// attributes. Throws when memory runs out.
void mask_attributes(const Walk& walk, DOMNode* element, const char* element_path) {
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i)
    mask_attribute(walk, attributes->item(i), element_path);
  tarv_mask_namespaces_of(walk.namespace_uri, TarvAddressMasking::BY_VALUE_RULE, element);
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

void mask_everything(const Walk& walk, DOMNode* root);

bool opens_path(const DOMNode* node) {
  return node->getNodeType() == DOMNode::ELEMENT_NODE ||
         node->getNodeType() == DOMNode::DOCUMENT_NODE;
}

// Masks the value of a node that opens no path, a processing instruction
// aside; `path` is its parent's.
void mask_leaf(const Walk& walk, DOMNode* node, const char* path) {
  switch (node->getNodeType()) {
    case DOMNode::TEXT_NODE:
    case DOMNode::CDATA_SECTION_NODE:
      mask_field(walk.type, node, path);
      break;
    case DOMNode::COMMENT_NODE:
      mask_whole(node);
      break;
    case DOMNode::ATTRIBUTE_NODE:
      mask_attribute(walk, node, path);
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

bool is_instruction(const DOMNode* node) {
  return node->getNodeType() == DOMNode::PROCESSING_INSTRUCTION_NODE;
}

// The walk in document order below and including root. Masking changes
// values, and replaces processing instructions only after the walk has
// found the node that follows them, so following siblings and parents is
// safe.
void walk_masking(const Walk& walk, DOMNode* root, const char* parent_path) {
  PathStack paths(parent_path);
  DOMNode* node = root;
  while (node != nullptr) {
    if (!opens_path(node)) {
      DOMNode* leaf = node;
      if (!is_instruction(leaf)) mask_leaf(walk, leaf, paths.current());
      node = next_after_subtree(leaf, root, &paths);
      if (is_instruction(leaf)) mask_instruction(leaf);
      continue;
    }
    if (is_message_inside_message(node, root)) {
      mask_everything(walk, node);
      node = next_after_subtree(node, root, &paths);
      continue;
    }
    paths.push_child(node);
    if (node->getNodeType() == DOMNode::ELEMENT_NODE) mask_attributes(walk, node, paths.current());
    if (node->hasChildNodes()) {
      node = node->getFirstChild();
      continue;
    }
    paths.pop();
    node = next_after_subtree(node, root, &paths);
  }
}

// The element's attribute values whole, and so the addresses of its
// namespaces that the protocol does not use: the value rule would keep the
// ends of what a sender wrote into one, as of any text here. False when
// memory ran out for an address.
bool mask_attributes_whole(const Walk& walk, DOMNode* element) {
  try {
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
      DOMNode* attribute = attributes->item(i);
      if (tarv_is_namespace_declaration(attribute)) {
        tarv_mask_declared_address(walk.namespace_uri, TarvAddressMasking::WHOLE, attribute);
      } else {
        mask_whole(attribute);
      }
    }
    tarv_mask_namespaces_of(walk.namespace_uri, TarvAddressMasking::WHOLE, element);
    return true;
  } catch (...) {
    return false;
  }
}

// Takes the node out of the copy, which needs no memory.
void remove_from_copy(DOMNode* node) {
  try {
    if (node->getParentNode() != nullptr) node->getParentNode()->removeChild(node);
  } catch (...) {
    // Only a node that is no child is refused, and the walk met it as one.
  }
}

// Every value below and including root masked whole, and every namespace
// address that the protocol does not use. The fallback when the path buffer
// cannot grow: it needs no memory of its own but for masked addresses and new
// processing instructions, and an element or instruction that cannot have
// them leaves the copy.
void mask_everything(const Walk& walk, DOMNode* root) {
  DOMNode* node = root;
  while (node != nullptr) {
    if (node->getNodeType() == DOMNode::ELEMENT_NODE && !mask_attributes_whole(walk, node)) {
      DOMNode* element = node;
      node = next_after_subtree(element, root, nullptr);
      remove_from_copy(element);
      continue;
    }
    if (node->getNodeType() != DOMNode::ELEMENT_NODE &&
        node->getNodeType() != DOMNode::DOCUMENT_NODE && !is_instruction(node)) {
      mask_whole(node);
    }
    if (opens_path(node) && node->hasChildNodes()) {
      node = node->getFirstChild();
      continue;
    }
    DOMNode* leaf = node;
    node = next_after_subtree(leaf, root, nullptr);
    if (is_instruction(leaf)) mask_instruction_or_remove(leaf);
  }
}

}  // namespace

void tarv_mask_all_values(const XMLCh* namespace_uri, DOMNode* node) {
  // The type is not read: nothing is looked up in the table.
  if (node != nullptr) mask_everything({SafeFields::REQUEST, namespace_uri}, node);
}

void tarv_mask_sensitive_data(SafeFields::MessageType type, const XMLCh* namespace_uri,
                              DOMNode* node, const char* parent_path) {
  if (node == nullptr) return;
  const Walk walk = {type, namespace_uri};
  try {
    walk_masking(walk, node, parent_path);
  } catch (...) {
    // No memory for the paths or a new instruction: mask the rest, and what
    // was done, whole.
    mask_everything(walk, node);
  }
}
