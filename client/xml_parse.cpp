// Parsing XML text into a DOM document, with the parser's failure turned
// into an error text. The texts parsed here are gateway replies and caller
// documents: they go through the one hardened parse of the XML layer.
#include <cstdlib>
#include <cstring>

#include "xml_document_text.h"
#include "xml_helpers.h"

using namespace xercesc;

namespace {

// Fixed error texts for when the detailed one cannot be built; never freed.
const char GENERIC_SAXEXCEPTION_MESSAGE[] =
    "A SAXException was thrown while parsing the XML document.";
const char GENERIC_XMLEXCEPTION_MESSAGE[] =
    "A XMLException was thrown while parsing the XML document.";
const char GENERIC_DOMEXCEPTION_MESSAGE[] =
    "A DOMException was thrown while parsing the XML document.";

// System id of every parsed text.
const char WSDOC[] = "WsDoc";

// Stores the detailed error text, or the fixed one (marked as not allocated)
// when the detailed one cannot be built.
void set_error(const char* prefix, const XMLCh* message, const char* fallback, char** error,
               char* error_allocated) {
  *error = form_exception_message(prefix, message);
  if (*error == nullptr) {
    *error = const_cast<char*>(fallback);
    *error_allocated = 0;
  }
}

void report(const XmlParseFailure& failure, char** error, char* error_allocated) {
  switch (failure.kind) {
    case XML_PARSE_SAX:
      set_error("SAXException: ", failure.message, GENERIC_SAXEXCEPTION_MESSAGE, error,
                error_allocated);
      break;
    case XML_PARSE_DOM:
      set_error("DOMException: ", failure.message, GENERIC_DOMEXCEPTION_MESSAGE, error,
                error_allocated);
      break;
    case XML_PARSE_XML:
      set_error("XMLException: ", failure.message, GENERIC_XMLEXCEPTION_MESSAGE, error,
                error_allocated);
      break;
    default:
      // No memory, or nothing the library said: the fixed text.
      *error = const_cast<char*>(GENERIC_XMLEXCEPTION_MESSAGE);
      *error_allocated = 0;
      break;
  }
}

}  // namespace

void tarv_parse_xml(const char* text, DOMDocument** document, char** error,
                    char* error_allocated, size_t max_depth) {
  *document = nullptr;
  *error = nullptr;
  *error_allocated = 1;
  // A missing text is parsed as an empty one (and so fails) instead of being
  // dereferenced.
  if (text == nullptr) text = "";
  XmlParseFailure failure;
  *document = xml_parse_untrusted(text, strlen(text), WSDOC, &failure, max_depth);
  if (*document == nullptr) report(failure, error, error_allocated);
}

char* form_exception_message(const char* prefix, const XMLCh* message) {
  char* utf8 = nullptr;
  if (tarv_xmlstring_to_utf8(message, &utf8) != 0) return nullptr;
  const size_t prefix_length = strlen(prefix);
  const size_t message_length = strlen(utf8);
  char* text = static_cast<char*>(malloc(prefix_length + message_length + 1));
  if (text != nullptr) {
    memcpy(text, prefix, prefix_length);
    memcpy(text + prefix_length, utf8, message_length + 1);
  }
  free(utf8);
  return text;
}
