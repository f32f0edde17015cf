// The settings every parser of untrusted XML in this library uses.
//
// Gateway replies and caller documents are outside input. With its defaults
// Xerces-C resolves external entities and external DTDs itself, reading local
// files and fetching http:// URLs through its network accessor, and bounds
// entity expansion only loosely. Here a document type declaration is refused
// outright (so no entity can even be declared), nothing outside the document
// is ever resolved, and entity expansion has a low bound as a second guard.
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "xml_helpers.h"

using namespace xercesc;

namespace {

// Entity expansions allowed in one document. Our documents declare no
// entities at all (a document type declaration is refused), so this only
// matters if that first guard were ever lifted.
constexpr XMLSize_t MAX_ENTITY_EXPANSIONS = 100;

// XercesDOMParser offers no public switch to refuse a document type
// declaration; its scanner does. The scanner accessor is protected, so it is
// reached through a member pointer named via a derived class, which C++
// permits without creating any object of the derived type.
struct ScannerAccess : XercesDOMParser {
  static XMLScanner* of(XercesDOMParser* parser) {
    return (parser->*(&ScannerAccess::getScanner))();
  }
};

// Shared by every parser in the process: neither object keeps per-parse
// state (HandlerBase's fatalError only rethrows the exception it is given,
// the security manager only answers its limit), so any number of threads may
// parse with them at once. Function-local statics outlive every parse.
ErrorHandler* throwing_error_handler() {
  static HandlerBase handler;
  return &handler;
}

struct LowExpansionLimit : SecurityManager {
  LowExpansionLimit() { fEntityExpansionLimit = MAX_ENTITY_EXPANSIONS; }
};

SecurityManager* expansion_limit() {
  static LowExpansionLimit manager;
  return &manager;
}

}  // namespace

void tarv_harden_parser(XercesDOMParser* parser) {
  if (parser == nullptr) return;
  XMLScanner* scanner = ScannerAccess::of(parser);
  if (scanner != nullptr) scanner->setDisallowDTD(true);
  parser->setLoadExternalDTD(false);
  parser->setDisableDefaultEntityResolution(true);
  parser->setLoadSchema(false);
  parser->setSecurityManager(expansion_limit());
  parser->setErrorHandler(throwing_error_handler());
}
