// The client core's thin layer over the Xerces-C DOM: transcoding, parsing,
// serialising and element lookup. Every text handed out is malloc'd and freed
// by the receiver with free.
#ifndef TARV_XML_HELPERS_H
#define TARV_XML_HELPERS_H

#include <cstdlib>
#include <memory>

#include <xercesc/dom/DOM.hpp>

#include "xml_document_text.h"

// Owners that release a document, or free a text, when their scope ends, so
// that an exception of the XML library passing through (out of memory in a
// DOM call) leaves nothing behind.
struct TarvDocumentRelease {
  void operator()(xercesc::DOMDocument* document) const noexcept {
    try {
      document->release();
    } catch (...) {
      // Releasing does not throw; nothing may leave a destructor if it did.
    }
  }
};
using TarvDocumentOwner = std::unique_ptr<xercesc::DOMDocument, TarvDocumentRelease>;

struct TarvFree {
  void operator()(void* text) const noexcept { free(text); }
};
using TarvTextOwner = std::unique_ptr<char, TarvFree>;
using TarvXmlTextOwner = std::unique_ptr<XMLCh, TarvFree>;

// The DOM implementation ("LS") through which the client core serialises;
// set once at library load.
extern xercesc::DOMImplementation* gpTarvDOMImplementation;

int tarv_xmlstring_to_utf8(const XMLCh* source, char** result);
int tarv_ascii_to_xmlstring(const char* source, XMLCh** result);
int tarv_node_to_string(const xercesc::DOMNode* node, char cut_after_envelope, char** result);
// Elements nested deeper than max_depth levels make the parse fail. The
// error text carries the parser's message without what it quotes of values
// (a stray byte's neighbour, an entity name) and without line breaks. For
// text from outside, a gateway reply: the names it quotes of elements,
// attributes, prefixes and encodings read "..." too, since an ill-formed
// reply may have markup inside a value (an nvpReply line "x=<a4111...>").
void tarv_parse_xml(const char* text, xercesc::DOMDocument** document, char** error,
                    char* error_allocated, size_t max_depth = XML_MAX_DEPTH);
// The parse of the text a caller sends (a request document, the NVP form's
// text): a text the parser decoded as UTF-8 must also be UTF-8 as RFC 3629
// defines it, or it fails with a "SAXException: " text as an ill-formed one
// does. The names the parser quotes of the caller's own elements stay.
void tarv_parse_request_xml(const char* text, xercesc::DOMDocument** document, char** error,
                            char* error_allocated, size_t max_depth = XML_MAX_DEPTH);
// tarv_parse_request_xml for the NVP form's text, where all markup stands
// inside field values: the error text quotes no name either.
void tarv_parse_field_text_xml(const char* text, xercesc::DOMDocument** document, char** error,
                               char* error_allocated, size_t max_depth = XML_MAX_DEPTH);
xercesc::DOMNode* tarv_get_node(xercesc::DOMDocument* document, const XMLCh* namespace_uri,
                                const XMLCh* parent_name, const XMLCh* name);
xercesc::DOMNode* tarv_get_text_node(xercesc::DOMDocument* document, const XMLCh* namespace_uri,
                                     const XMLCh* parent_name, const XMLCh* name);
char* tarv_get_node_value(xercesc::DOMDocument* document, const XMLCh* namespace_uri,
                          const XMLCh* parent_name, const XMLCh* name);
xercesc::DOMNode* tarv_set_node(xercesc::DOMDocument* document, const XMLCh* namespace_uri,
                                const XMLCh* parent_name, const XMLCh* name, const char* value,
                                xercesc::DOMNode* after);
xercesc::DOMImplementation* tarv_get_dom_implementation();
char* form_exception_message(const char* prefix, const XMLCh* message);

// The cut of tarv_node_to_string: ends `text` right after its last
// "Envelope>" by removing characters from the end one at a time (the
// allocation keeps its size); false, with the text shortened to its first
// eight characters, when "Envelope>" does not occur.
bool tarv_cut_after_envelope_end(char* text);

#endif
