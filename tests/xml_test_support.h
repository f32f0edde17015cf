// Shared pieces of the XML tests: UTF-16 literals and owning wrappers for
// parsed documents and texts. Xerces-C itself is initialised by the library's
// load-time start-up, which every test program links.
#ifndef TARV_TESTS_XML_TEST_SUPPORT_H
#define TARV_TESTS_XML_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <xercesc/util/XMLString.hpp>

#include "xml_helpers.h"

namespace xmltest {

// A UTF-16 copy of an ASCII literal, for the lookup arguments.
class X {
 public:
  explicit X(const char* text) : text_(xercesc::XMLString::transcode(text)) {}
  explicit X(const std::string& text) : X(text.c_str()) {}
  ~X() { xercesc::XMLString::release(&text_); }
  X(const X&) = delete;
  X& operator=(const X&) = delete;
  operator const XMLCh*() const { return text_; }

 private:
  XMLCh* text_;
};

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;

inline std::string str(const CText& text) { return text ? std::string(text.get()) : "(null)"; }

struct DocumentDeleter {
  void operator()(xercesc::DOMDocument* d) const { d->release(); }
};
using Document = std::unique_ptr<xercesc::DOMDocument, DocumentDeleter>;

// The outcome of one tarv_parse_xml (or tarv_parse_request_xml) call; owns
// the document and the error.
struct Parsed {
  Document document;
  std::string error;
  bool failed = false;
  char allocated = -1;
};

using ParseFunction = void (*)(const char*, xercesc::DOMDocument**, char**, char*, size_t);

inline Parsed parse(const char* text, ParseFunction function = tarv_parse_xml) {
  Parsed parsed;
  xercesc::DOMDocument* document = reinterpret_cast<xercesc::DOMDocument*>(1);
  char* error = reinterpret_cast<char*>(1);
  function(text, &document, &error, &parsed.allocated, XML_MAX_DEPTH);
  parsed.document.reset(document);
  parsed.failed = error != nullptr;
  if (error != nullptr) {
    parsed.error = error;
    if (parsed.allocated == 1) free(error);
  }
  return parsed;
}

// Serialises a node without the cut; "(null)" on failure.
inline std::string serialized(const xercesc::DOMNode* node) {
  char* text = nullptr;
  if (tarv_node_to_string(node, 0, &text) != 0) return "(null)";
  CText owner(text);
  return str(owner);
}

}  // namespace xmltest

#endif
