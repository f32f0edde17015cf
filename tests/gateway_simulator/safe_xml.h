// Parsing of request bodies, which are outside input: bounded nesting, no
// document type declaration (so no entity of any kind), nothing loaded from
// outside the text.
#ifndef GATEWAY_SIMULATOR_SAFE_XML_H
#define GATEWAY_SIMULATOR_SAFE_XML_H

#include <xercesc/dom/DOM.hpp>

#include <memory>
#include <string>

namespace simulator {

struct DocumentRelease {
  void operator()(xercesc::DOMDocument* document) const { document->release(); }
};
using DocumentPtr = std::unique_ptr<xercesc::DOMDocument, DocumentRelease>;

// Deepest element nesting a request may have; the simulator's own envelopes
// need about ten levels.
constexpr int MAX_ELEMENT_DEPTH = 64;

// True when the elements of `text` nest deeper than `limit`. A plain scan of
// the markup (comments, CDATA sections, processing instructions and quoted
// attribute values skipped), so no parser ever walks a hostile depth.
bool nests_deeper_than(const std::string& text, int limit);

// The namespace-aware DOM of `text`, or null with `error` set.
DocumentPtr parse_untrusted(const std::string& text, std::string* error);

// UTF-8 copy of a DOM string ("" for null).
std::string utf8(const XMLCh* text);

}  // namespace simulator

#endif
