// Serialising DOM nodes into text through the process-wide DOM
// implementation, optionally cutting the text after the closing Envelope tag.
#include <cstdlib>
#include <cstring>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include "xml_helpers.h"

using namespace xercesc;

DOMImplementation* gpTarvDOMImplementation = nullptr;

namespace {

constexpr XMLSize_t INITIAL_TARGET_CAPACITY = 1023;
const char ENVELOPE_END[] = "Envelope>";
constexpr size_t ENVELOPE_END_LENGTH = sizeof(ENVELOPE_END) - 1;

}  // namespace

bool tarv_cut_after_envelope_end(char* text) {
  size_t n = strlen(text);
  while (n >= ENVELOPE_END_LENGTH) {
    if (memcmp(text + n - ENVELOPE_END_LENGTH, ENVELOPE_END, ENVELOPE_END_LENGTH) == 0) {
      return true;
    }
    text[n - 1] = '\0';
    --n;
  }
  return false;
}

namespace {

// A malloc'd, NUL-terminated copy of what the target holds.
char* copy_of(const MemBufFormatTarget& target) {
  const XMLSize_t length = target.getLen();
  char* text = static_cast<char*>(malloc(length + 1));
  if (text == nullptr) return nullptr;
  memcpy(text, target.getRawBuffer(), length);
  text[length] = '\0';
  return text;
}

// Writes the node with the serializer's defaults (features, encoding, line
// ends) and returns a copy of the output. The serializer's own success flag
// is not examined: the text is whatever reached the target.
char* serialize(DOMImplementation* implementation, const DOMNode* node) {
  DOMLSSerializer* serializer = implementation->createLSSerializer();
  DOMLSOutput* output = nullptr;
  char* text = nullptr;
  try {
    output = implementation->createLSOutput();
    MemBufFormatTarget target(INITIAL_TARGET_CAPACITY);
    output->setByteStream(&target);
    serializer->write(node, output);
    text = copy_of(target);
  } catch (...) {
    // A serializer or memory exception must not leave this library.
    free(text);
    text = nullptr;
  }
  if (output != nullptr) output->release();
  serializer->release();
  return text;
}

}  // namespace

int tarv_node_to_string(const DOMNode* node, char cut_after_envelope, char** result) {
  *result = nullptr;
  if (gpTarvDOMImplementation == nullptr || node == nullptr) return -1;
  char* text = nullptr;
  try {
    text = serialize(gpTarvDOMImplementation, node);
  } catch (...) {
    return -1;  // no serializer could be created
  }
  if (text == nullptr) return -1;
  if (cut_after_envelope != 0 && !tarv_cut_after_envelope_end(text)) {
    free(text);
    return -1;
  }
  *result = text;
  return 0;
}

DOMImplementation* tarv_get_dom_implementation() {
  // DOM Level 3 Load and Save, which provides the serializer.
  static const XMLCh implType[] = {chLatin_L, chLatin_S, chNull};
  try {
    gpTarvDOMImplementation = DOMImplementationRegistry::getDOMImplementation(implType);
  } catch (...) {
    gpTarvDOMImplementation = nullptr;
  }
  return gpTarvDOMImplementation;
}
