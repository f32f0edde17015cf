// Parsing XML text into a DOM document, with the parser's failure turned
// into an error text. The texts parsed here are gateway replies and caller
// documents: they go through the one hardened parse of the XML layer, and
// what the caller sends must in addition be strict UTF-8. The parser's
// message is reported without the text it quotes of values, and of a reply
// without the names it quotes either: the gateway is not trusted to keep
// values out of its markup.
#include <cstdlib>
#include <cstring>

#include <xercesc/util/XMLString.hpp>

#include "parser_message.h"
#include "strict_utf8.h"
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

// Whether the parser decoded the document's text as UTF-8: the default, and
// what a declaration or byte-order mark that names no other encoding gives.
bool read_as_utf8(const DOMDocument* document) {
  const XMLCh* encoding = document->getInputEncoding();
  return encoding == nullptr || XMLString::compareIString(encoding, u"UTF-8") == 0 ||
         XMLString::compareIString(encoding, u"UTF8") == 0;
}

// The strict check's refusal, as a failure of the parser's kind.
XmlParseFailure invalid_utf8(unsigned char lead) {
  char text[64];
  utf8_invalid_sequence_message(lead, text, sizeof text);
  XmlParseFailure failure;
  failure.kind = XML_PARSE_SAX;
  for (size_t i = 0; text[i] != '\0'; ++i) failure.message[i] = static_cast<XMLCh>(text[i]);
  return failure;
}

// The library's failure with its message made fit to report (see
// parser_message.h): it may quote the text, values and line breaks included.
XmlParseFailure neutral(const XmlParseFailure& failure, const char* text, size_t length,
                        TarvQuotedNames names) {
  XmlParseFailure neutralised;
  neutralised.kind = failure.kind;
  tarv_neutral_parser_message(failure.message, text, length, names, neutralised.message,
                              XML_PARSE_MESSAGE_UNITS);
  return neutralised;
}

void parse(const char* text, DOMDocument** document, char** error, char* error_allocated,
           size_t max_depth, bool strict_utf8, TarvQuotedNames names) {
  *document = nullptr;
  *error = nullptr;
  *error_allocated = 1;
  // A missing text is parsed as an empty one (and so fails) instead of being
  // dereferenced.
  if (text == nullptr) text = "";
  const size_t length = strlen(text);
  XmlParseFailure failure;
  TarvDocumentOwner parsed(xml_parse_untrusted(text, length, WSDOC, &failure, max_depth));
  if (parsed == nullptr)
    return report(neutral(failure, text, length, names), error, error_allocated);
  // Checked once the parser has said how it decoded the text, since a
  // document may declare another encoding (ISO-8859-1, say) whose bytes are
  // not UTF-8 and still read as the caller meant them.
  if (strict_utf8 && read_as_utf8(parsed.get())) {
    const size_t invalid = utf8_invalid_offset(text, length);
    if (invalid != length)
      return report(invalid_utf8(static_cast<unsigned char>(text[invalid])), error,
                    error_allocated);
  }
  *document = parsed.release();
}

}  // namespace

void tarv_parse_xml(const char* text, DOMDocument** document, char** error,
                    char* error_allocated, size_t max_depth) {
  parse(text, document, error, error_allocated, max_depth, false, TarvQuotedNames::HIDDEN);
}

void tarv_parse_request_xml(const char* text, DOMDocument** document, char** error,
                            char* error_allocated, size_t max_depth) {
  parse(text, document, error, error_allocated, max_depth, true, TarvQuotedNames::SHOWN);
}

void tarv_parse_field_text_xml(const char* text, DOMDocument** document, char** error,
                               char* error_allocated, size_t max_depth) {
  parse(text, document, error, error_allocated, max_depth, true, TarvQuotedNames::HIDDEN);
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
