// The hardened parser of outside XML.
#include "xml_hardened_parser.h"

#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <string>

using namespace xercesc;

namespace {

// Entity expansions allowed in one document. Our documents declare no
// entities at all (a document type declaration is refused), so this only
// matters if that first guard were ever lifted.
constexpr XMLSize_t MAX_ENTITY_EXPANSIONS = 100;

// "The document nests elements deeper than <bound> levels."
std::u16string too_deep_message(XMLSize_t max_depth) {
  std::u16string message = u"The document nests elements deeper than ";
  for (char digit : std::to_string(max_depth)) message += static_cast<char16_t>(digit);
  return message + u" levels.";
}

// Errors and fatal errors both end the parse with their exception; warnings
// are ignored. Keeps no state, so one instance serves every parser of the
// process on any number of threads.
class ThrowingErrorHandler : public ErrorHandler {
 public:
  void warning(const SAXParseException&) override {}
  void error(const SAXParseException& exception) override { throw exception; }
  void fatalError(const SAXParseException& exception) override { throw exception; }
  void resetErrors() override {}
};

ErrorHandler* throwing_error_handler() {
  static ThrowingErrorHandler handler;
  return &handler;
}

// Only answers its limit, so it is shared like the error handler.
struct LowExpansionLimit : SecurityManager {
  LowExpansionLimit() { fEntityExpansionLimit = MAX_ENTITY_EXPANSIONS; }
};

SecurityManager* expansion_limit() {
  static LowExpansionLimit manager;
  return &manager;
}

}  // namespace

HardenedXmlParser::HardenedXmlParser(XMLSize_t max_depth) : max_depth_(max_depth) {
  getScanner()->setDisallowDTD(true);
  setValidationScheme(Val_Never);
  setDoNamespaces(true);
  setLoadExternalDTD(false);
  setDisableDefaultEntityResolution(true);
  setLoadSchema(false);
  setSecurityManager(expansion_limit());
  setErrorHandler(throwing_error_handler());
}

void HardenedXmlParser::startDocument() {
  depth_ = 0;
  XercesDOMParser::startDocument();
}

// The scanner reports every element, an empty one too, as a start and an end,
// so the count is the depth of the element being started. The exception goes
// the way a fatal error's does: out of parse(), with the partial document
// released by the parser.
void HardenedXmlParser::startElement(const XMLElementDecl& declaration, const unsigned int uri_id,
                                     const XMLCh* const prefix,
                                     const RefVectorOf<XMLAttr>& attributes,
                                     const XMLSize_t attribute_count, const bool is_empty,
                                     const bool is_root) {
  if (++depth_ > max_depth_)
    throw SAXParseException(too_deep_message(max_depth_).c_str(), *getScanner()->getLocator());
  XercesDOMParser::startElement(declaration, uri_id, prefix, attributes, attribute_count, is_empty,
                                is_root);
}

void HardenedXmlParser::endElement(const XMLElementDecl& declaration, const unsigned int uri_id,
                                   const bool is_root, const XMLCh* const qualified_name) {
  if (depth_ > 0) --depth_;
  XercesDOMParser::endElement(declaration, uri_id, is_root, qualified_name);
}
