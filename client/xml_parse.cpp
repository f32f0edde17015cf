// Parsing XML text into a DOM document, with the parser exception turned
// into an error text. Every parse goes through the hardened parser settings:
// the texts parsed here are gateway replies and caller documents.
#include <cstdlib>
#include <cstring>

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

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

// System id of every parsed text ("WsDoc").
const XMLCh XC_WSDOC[] = {chLatin_W, chLatin_s, chLatin_D, chLatin_o, chLatin_c, chNull};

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

// Parses and hands the document out; the parser's exceptions go to the caller.
DOMDocument* parse_hardened(XercesDOMParser& parser, const char* text) {
  tarv_harden_parser(&parser);
  parser.setDoNamespaces(true);
  MemBufInputSource input(reinterpret_cast<const XMLByte*>(text), strlen(text), XC_WSDOC, false);
  parser.parse(input);
  return parser.adoptDocument();
}

}  // namespace

void tarv_parse_xml(const char* text, DOMDocument** document, char** error,
                    char* error_allocated) {
  *document = nullptr;
  *error = nullptr;
  *error_allocated = 1;
  // A missing text is parsed as an empty one (and so fails) instead of being
  // dereferenced.
  if (text == nullptr) text = "";
  try {
    XercesDOMParser parser;
    try {
      *document = parse_hardened(parser, text);
    } catch (const SAXException& e) {
      set_error("SAXException: ", e.getMessage(), GENERIC_SAXEXCEPTION_MESSAGE, error,
                error_allocated);
    } catch (const XMLException& e) {
      set_error("XMLException: ", e.getMessage(), GENERIC_XMLEXCEPTION_MESSAGE, error,
                error_allocated);
    } catch (const DOMException& e) {
      set_error("DOMException: ", e.msg, GENERIC_DOMEXCEPTION_MESSAGE, error, error_allocated);
    }
  } catch (...) {
    // Anything else (the parser's out-of-memory exception, which belongs to
    // none of the families above) must not leave this function either.
    *document = nullptr;
    *error = const_cast<char*>(GENERIC_XMLEXCEPTION_MESSAGE);
    *error_allocated = 0;
  }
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
