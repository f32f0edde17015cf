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

// Deepest element nesting a request may have: the client's own bound on the
// envelope it sends (254 levels of request, two levels down in the envelope),
// so that every request the client lets through reaches the gateway's checks
// here instead of being refused for its depth.
constexpr int MAX_ELEMENT_DEPTH = 256;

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
