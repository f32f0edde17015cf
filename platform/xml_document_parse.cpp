// The one parse of outside XML text: the hardened parser over a memory
// buffer, with the library's exceptions turned into a failure kind and a
// copy of the message.
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "xml_document_text.h"
#include "xml_hardened_parser.h"

using namespace xercesc;

namespace {

void record(XmlParseFailure* failure, XmlParseFailureKind kind, const XMLCh* message) {
  if (failure == nullptr) return;
  failure->kind = kind;
  failure->message[0] = 0;
  if (message == nullptr) return;
  size_t units = 0;
  while (message[units] != 0 && units + 1 < XML_PARSE_MESSAGE_UNITS) {
    failure->message[units] = message[units];
    ++units;
  }
  failure->message[units] = 0;
}

DOMDocument* parse(const char* text, size_t length, const char* system_id, size_t max_depth) {
  HardenedXmlParser parser(max_depth);
  MemBufInputSource input(reinterpret_cast<const XMLByte*>(text), length, system_id, false);
  parser.parse(input);
  return parser.adoptDocument();
}

}  // namespace

DOMDocument* xml_parse_untrusted(const char* text, size_t length, const char* system_id,
                                 XmlParseFailure* failure, size_t max_depth) {
  record(failure, XML_PARSE_OK, nullptr);
  if (text == nullptr) text = "";  // parsed as the empty text, which fails
  if (system_id == nullptr) system_id = "";
  try {
    DOMDocument* document = parse(text, length, system_id, max_depth);
    if (document != nullptr && document->getDocumentElement() != nullptr) return document;
    if (document != nullptr) document->release();
    record(failure, XML_PARSE_OTHER, nullptr);
  } catch (const SAXException& e) {
    record(failure, XML_PARSE_SAX, e.getMessage());
  } catch (const XMLException& e) {
    record(failure, XML_PARSE_XML, e.getMessage());
  } catch (const DOMException& e) {
    record(failure, XML_PARSE_DOM, e.msg);
  } catch (...) {
    // The library's out-of-memory exception belongs to none of the families
    // above; nothing may leave this function.
    record(failure, XML_PARSE_OTHER, nullptr);
  }
  return nullptr;
}
