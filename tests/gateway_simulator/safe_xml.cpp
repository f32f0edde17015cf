/*
 * Parses request bodies in two stages. parse_untrusted first runs nests_deeper_than, a character
 * scan that counts open element tags, and rejects text nested deeper than MAX_ELEMENT_DEPTH. Only
 * text that passes reaches a Xerces DOM LS parser, which harden sets up to refuse a DOCTYPE, load
 * no external DTD and resolve no default entities. FirstError keeps the first non-warning message
 * and stops the parse. The caller adopts the resulting document through DocumentPtr, and utf8
 * turns Xerces strings back into UTF-8.
 */
#include "safe_xml.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstring>

using namespace xercesc;

namespace simulator {

namespace {

// Position after the first `terminator` at or after `from`; npos when none.
size_t skip_past(const std::string& text, size_t from, const char* terminator) {
  size_t found = text.find(terminator, from);
  return found == std::string::npos ? found : found + std::strlen(terminator);
}

// Position of the '>' closing the tag that starts at `from`, quotes honoured.
size_t tag_end(const std::string& text, size_t from) {
  // Holds the quote character that opened the attribute value being skipped, and zero outside one,
  // so the '>' in a="x>y" does not end the tag.
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string::npos;
}

// Collects the first fatal error and stops the parse there.
class FirstError : public DOMErrorHandler {
 public:
  bool handleError(const DOMError& problem) override {
    if (problem.getSeverity() != DOMError::DOM_SEVERITY_WARNING && message_.empty())
      message_ = "XML error: " + utf8(problem.getMessage());
    // Returning false for errors and fatal errors makes Xerces stop at the first one; warnings let
    // it continue and are never recorded.
    return problem.getSeverity() == DOMError::DOM_SEVERITY_WARNING;
  }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

struct ParserRelease {
  void operator()(DOMLSParser* parser) const { parser->release(); }
};

void harden(DOMConfiguration* config, FirstError* errors) {
  config->setParameter(XMLUni::fgDOMNamespaces, true);
  config->setParameter(XMLUni::fgDOMDisallowDoctype, true);
  config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
  config->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
  config->setParameter(XMLUni::fgDOMValidate, false);
  config->setParameter(XMLUni::fgDOMErrorHandler, errors);
  // The caller owns the document, whatever becomes of the parser.
  config->setParameter(XMLUni::fgXercesUserAdoptsDOMDocument, true);
}

}  // namespace

bool nests_deeper_than(const std::string& text, int limit) {
  int depth = 0;
  size_t i = text.find('<');
  // The bound i + 1 < size keeps the peeks at text[i + 1] inside the text; a '<' as the very last
  // character ends the scan.
  while (i != std::string::npos && i + 1 < text.size()) {
    size_t next;
    if (text.compare(i, 4, "<!--") == 0) {
      next = skip_past(text, i + 4, "-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      next = skip_past(text, i + 9, "]]>");
    } else if (text[i + 1] == '?') {
      next = skip_past(text, i + 2, "?>");
    } else {
      size_t end = tag_end(text, i + 1);
      if (end == std::string::npos) return false;  // the parser reports it
      if (text[i + 1] == '/') {
        --depth;
      } else if (text[i + 1] != '!' && text[end - 1] != '/' && ++depth > limit) {
        return true;
      }
      next = end + 1;
    }
    if (next == std::string::npos) return false;
    i = text.find('<', next);
  }
  return false;
}

DocumentPtr parse_untrusted(const std::string& text, std::string* error) {
  if (nests_deeper_than(text, MAX_ELEMENT_DEPTH)) {
    *error = "XML error: elements nest too deeply";
    return nullptr;
  }
  // "LS" asks the registry for an implementation with load and save, which createLSParser needs.
  static const XMLCh LS[] = {chLatin_L, chLatin_S, chNull};
  DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(LS);
  std::unique_ptr<DOMLSParser, ParserRelease> parser(
      implementation->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr));
  FirstError errors;
  harden(parser->getDomConfig(), &errors);
  // The source reads the string's bytes where they are, so text must outlive the parse; the false
  // keeps the wrapper from adopting the stack-held source.
  MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "request");
  Wrapper4InputSource input(&source, false);
  DocumentPtr document;
  try {
    document.reset(parser->parse(&input));
  } catch (...) {
    // DOMLSException, XMLException, DOMException: reported below.
  }
  // A parse can hand back a document and still have reported an error, or give a document with no
  // root element, so all three tests must pass.
  if (document && errors.message().empty() && document->getDocumentElement() != nullptr)
    return document;
  *error = errors.message().empty() ? "XML error: the text is not a document" : errors.message();
  return nullptr;
}

std::string utf8(const XMLCh* text) {
  if (text == nullptr) return "";
  TranscodeToStr bytes(text, "UTF-8");
  return std::string(reinterpret_cast<const char*>(bytes.str()), bytes.length());
}

}  // namespace simulator
