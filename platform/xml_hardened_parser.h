// The one parser of outside XML in this library (gateway replies, caller
// documents, envelopes handed to the signer).
//
// With its defaults Xerces-C resolves external entities and external DTDs
// itself, reading local files and fetching http:// URLs through its network
// accessor, bounds entity expansion only loosely, and builds documents of any
// depth, which every recursive consumer (the serialiser, canonicalisation)
// then walks on the stack. This parser refuses a document type declaration
// outright (so no entity can even be declared), resolves nothing outside the
// document, bounds entity expansion as a second guard, refuses elements
// nested deeper than its bound (XML_MAX_DEPTH unless a caller that wraps the
// document further asks for less), parses namespace-aware, and throws a
// SAXParseException for every error and fatal error, so a text that is not
// namespace-well-formed never yields a document.
#ifndef TARV_XML_HARDENED_PARSER_H
#define TARV_XML_HARDENED_PARSER_H

#include <xercesc/parsers/XercesDOMParser.hpp>

#include "xml_document_text.h"

class HardenedXmlParser : public xercesc::XercesDOMParser {
 public:
  // Refuses elements nested deeper than `max_depth` levels.
  explicit HardenedXmlParser(XMLSize_t max_depth = XML_MAX_DEPTH);

  // The scanner, for tests that lift one guard to check the ones behind it.
  xercesc::XMLScanner* scanner() { return getScanner(); }

  void startElement(const xercesc::XMLElementDecl& declaration, const unsigned int uri_id,
                    const XMLCh* const prefix,
                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                    const XMLSize_t attribute_count, const bool is_empty,
                    const bool is_root) override;
  void endElement(const xercesc::XMLElementDecl& declaration, const unsigned int uri_id,
                  const bool is_root, const XMLCh* const qualified_name) override;
  void startDocument() override;

 private:
  XMLSize_t depth_ = 0;
  XMLSize_t max_depth_;
};

#endif
