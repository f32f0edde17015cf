// XML text in and out, for every layer of the library: the one hardened parse
// of outside text into a document and the one serialisation of a node into
// UTF-8 text. Nothing here throws.
#ifndef TARV_XML_DOCUMENT_TEXT_H
#define TARV_XML_DOCUMENT_TEXT_H

#include <cstddef>

#include <xercesc/dom/DOM.hpp>

// Why a parse failed; callers turn it into their own message or code.
enum XmlParseFailureKind {
  XML_PARSE_OK = 0,
  XML_PARSE_SAX,    // not a well-formed, namespace-well-formed document, a
                    // refused declaration or nesting too deep
  XML_PARSE_XML,    // another exception of the XML library
  XML_PARSE_DOM,    // the DOM refused to build the document
  XML_PARSE_OTHER   // no memory, or anything else
};

// Deepest element nesting accepted: the document element is level 1. No
// request, reply or envelope of the gateway comes near it.
constexpr size_t XML_MAX_DEPTH = 256;

// Longest parser message kept, in UTF-16 code units; longer ones are cut.
constexpr size_t XML_PARSE_MESSAGE_UNITS = 512;

struct XmlParseFailure {
  XmlParseFailureKind kind = XML_PARSE_OK;
  // The XML library's message, NUL-terminated; empty for XML_PARSE_OTHER.
  XMLCh message[XML_PARSE_MESSAGE_UNITS] = {};
};

// Parses `length` bytes of `text` with the hardened parser (see
// xml_hardened_parser.h) into a new document that the caller releases, or
// returns null and, when `failure` is given, says why. `system_id` names the
// text in the parser's messages. Elements nested deeper than `max_depth`
// levels are refused.
xercesc::DOMDocument* xml_parse_untrusted(const char* text, size_t length, const char* system_id,
                                          XmlParseFailure* failure,
                                          size_t max_depth = XML_MAX_DEPTH);

// The DOM implementation with Load and Save ("LS"), which provides the
// serialiser; null when the XML library offers none.
xercesc::DOMImplementation* xml_ls_implementation();

// Serialises the node through `implementation` with the serialiser's default
// features and line ends, always encoded as UTF-8 (a document's XML
// declaration then says UTF-8, whatever encoding its text was read in).
// Returns a malloc'd NUL-terminated text and stores its length (the NUL not
// counted) in *length when given; null when the serialiser fails or gives up
// part-way, or memory runs out.
char* xml_serialize_utf8(xercesc::DOMImplementation* implementation, const xercesc::DOMNode* node,
                         size_t* length);

#endif
