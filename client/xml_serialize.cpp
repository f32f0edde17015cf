// Serialising DOM nodes into UTF-8 text through the process-wide DOM
// implementation, optionally cutting the text after the closing Envelope tag.
#include <cstdlib>
#include <cstring>

#include "xml_document_text.h"
#include "xml_helpers.h"

using namespace xercesc;

// The process-wide DOM implementation: null until tarv_get_dom_implementation sets it, and until
// then tarv_node_to_string fails with -1.
DOMImplementation* gpTarvDOMImplementation = nullptr;

namespace {

const char ENVELOPE_END[] = "Envelope>";
constexpr size_t ENVELOPE_END_LENGTH = sizeof(ENVELOPE_END) - 1;

}  // namespace

// Drops characters from the end, in place, until the text ends with "Envelope>":
// "...</s:Envelope>\n" loses only its newline and gives true; without that ending the text is cut
// below nine characters and false is returned.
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

// On success the caller frees *result with free; on every failure *result stays null and -1 is
// returned.
int tarv_node_to_string(const DOMNode* node, char cut_after_envelope, char** result) {
  *result = nullptr;
  if (gpTarvDOMImplementation == nullptr || node == nullptr) return -1;
  char* text = xml_serialize_utf8(gpTarvDOMImplementation, node, nullptr);
  if (text == nullptr) return -1;
  if (cut_after_envelope != 0 && !tarv_cut_after_envelope_end(text)) {
    free(text);
    return -1;
  }
  *result = text;
  return 0;
}

// Each call replaces the global with xml_ls_implementation's result.
DOMImplementation* tarv_get_dom_implementation() {
  gpTarvDOMImplementation = xml_ls_implementation();
  return gpTarvDOMImplementation;
}
