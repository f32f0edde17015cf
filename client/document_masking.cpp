// Masking of an XML request or reply document before it is logged: every text
// whose field path the safe-fields table does not list is masked in place.
#include <stdlib.h>
#include <string.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>

#include "masking.h"
#include "xml_helpers.h"

using xercesc::DOMNode;
using xercesc::XMLString;

namespace {

// Longest field path the walk builds; deeper paths become FORCED_UNSAFE_NAME,
// which no group and no list of the table holds, so texts below are masked.
constexpr size_t MAX_LENGTH = 128;
constexpr const char* FORCED_UNSAFE_NAME = "UNSAFE";
constexpr const char* UNDERSCORE = "_";
// Set in place of a text whose masked form cannot be made.
const XMLCh VALUE_IF_MASKING_FAILS[] = u"MASKED";

// Sets the text node's value to its masked form, or to "MASKED" when the text
// cannot be converted to UTF-8 or its masked form back to UTF-16 (a kept byte
// outside ASCII, or no memory): a failure never leaves the text readable.
void mask_text(SafeFields::MessageType type, DOMNode* node, const char* path) {
  if (path != nullptr && gSafeFields.IsSafe(type, path)) return;
  const XMLCh* text = node->getNodeValue();
  // Blank, tab, carriage return and line feed only: nothing to hide.
  if (text == nullptr || text[0] == 0) return;
  if (xercesc::XMLChar1_0::isAllSpaces(text, XMLString::stringLen(text))) return;

  const XMLCh* replacement = VALUE_IF_MASKING_FAILS;
  char* utf8 = nullptr;
  XMLCh* masked = nullptr;
  if (tarv_xmlstring_to_utf8(text, &utf8) == 0 && utf8 != nullptr) {
    tarv_mask_in_place(path != nullptr ? path : "", utf8);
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

// The UTF-8 local name of the node: empty for the document node, the node name
// for an element made without namespaces (which has no local name). NULL when
// it cannot be converted.
char* local_name_of(const DOMNode* node) {
  const XMLCh* name = node->getLocalName();
  if (name == nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE) name = node->getNodeName();
  char* utf8 = nullptr;
  if (tarv_xmlstring_to_utf8(name, &utf8) != 0) return nullptr;
  return utf8;
}

bool starts_afresh_below(const char* path) {
  return path == nullptr || path[0] == '\0' || strcmp(path, REQUEST_MESSAGE) == 0 ||
         strcmp(path, REPLY_MESSAGE) == 0;
}

// Writes into path (MAX_LENGTH + 1 bytes) the field path of an element with
// the given local name below an element with parent_path.
void build_path(const char* parent_path, const char* local_name, char* path) {
  size_t parent_length = parent_path != nullptr ? strlen(parent_path) : 0;
  // An unconvertible name could hide anything: treat it like an overlong path.
  // The separator is counted even where the path would start afresh.
  if (local_name == nullptr || parent_length + 1 + strlen(local_name) > MAX_LENGTH) {
    strcpy(path, FORCED_UNSAFE_NAME);
  } else if (starts_afresh_below(parent_path)) {
    strcpy(path, local_name);
  } else {
    strcpy(path, parent_path);
    strcat(path, UNDERSCORE);
    strcat(path, local_name);
  }
}

void mask_children(SafeFields::MessageType type, DOMNode* node, const char* parent_path) {
  char path[MAX_LENGTH + 1];
  char* local_name = local_name_of(node);
  build_path(parent_path, local_name, path);
  free(local_name);

  // Masking changes values only, never the tree, so the count taken before
  // the first child is visited stays right; siblings are followed directly
  // because indexing a child list walks it from the start every time.
  XMLSize_t count = node->getChildNodes()->getLength();
  DOMNode* child = node->getFirstChild();
  for (XMLSize_t i = 0; i < count && child != nullptr; ++i, child = child->getNextSibling())
    tarv_mask_sensitive_data(type, child, path);
}

}  // namespace

void tarv_mask_sensitive_data(SafeFields::MessageType type, DOMNode* node,
                              const char* parent_path) {
  if (node == nullptr) return;
  switch (node->getNodeType()) {
    case DOMNode::TEXT_NODE:
    case DOMNode::CDATA_SECTION_NODE:
      mask_text(type, node, parent_path);
      break;
    case DOMNode::ELEMENT_NODE:
    case DOMNode::DOCUMENT_NODE:
      if (node->hasChildNodes()) mask_children(type, node, parent_path);
      break;
    default:
      // Attributes, comments, processing instructions, entity references and
      // the document type are left as they are.
      break;
  }
}
