// The Xerces-C parser plug-in of the XML-signature kit.
#include "xml_parser_plugin.h"

#include <climits>
#include <cstdlib>
#include <mutex>

#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/enc/XSECCryptoProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/xkms/XKMSConstants.hpp>

#include "xml_document_text.h"

using namespace xercesc;

namespace {

// Guards the initialisation count of Xerces-C and the one-time initialisation
// of XML-Security-C, which the libraries keep in unlocked globals.
std::mutex& platform_mutex() {
  static std::mutex mutex;
  return mutex;
}

const char PARSED_TEXT_ID[] = "kit document";

int parse_text(const unsigned char* text, unsigned int len, DOMDocument** document) {
  if (text == nullptr || document == nullptr) return R_XMLP_ERR_BAD_ARGUMENT;
  DOMDocument* parsed =
      xml_parse_untrusted(reinterpret_cast<const char*>(text), len, PARSED_TEXT_ID, nullptr);
  if (parsed == nullptr) return R_XMLP_ERR_PARSE;
  *document = parsed;
  return 0;
}

int serialize_document(const DOMDocument* document, unsigned char** text, unsigned int* len) {
  if (document == nullptr || text == nullptr || len == nullptr) return R_XMLP_ERR_BAD_ARGUMENT;
  size_t size = 0;
  char* serialized = xml_serialize_utf8(xml_ls_implementation(), document, &size);
  if (serialized == nullptr) return R_XMLP_ERR_WRITE;
  if (size > UINT_MAX) {
    std::free(serialized);
    return R_XMLP_ERR_WRITE;
  }
  *text = reinterpret_cast<unsigned char*>(serialized);
  *len = static_cast<unsigned int>(size);
  return 0;
}

void release_document(DOMDocument* document) {
  if (document != nullptr) document->release();
}

// XML-Security-C is initialised by the first set-up that succeeds and kept
// for the life of the process (guarded by platform_mutex()). Its Initialise
// raises its count before it builds its crypto provider, constants and
// algorithm mapper, and it cannot be undone reliably once it has thrown:
// its Terminate frees pointers that an earlier Terminate freed without
// clearing them, and a handler registration that throws leaves a mapper
// entry whose handler was never set. Initialising it once keeps those paths
// away from every later signature.
bool gXsecInitialised = false;

void clear_xsec_globals() {
  XSECPlatformUtils::g_cryptoProvider = nullptr;
  XSECPlatformUtils::g_algorithmMapper = nullptr;
  XKMSConstants::s_unicodeStrURIXKMS = nullptr;
  XKMSConstants::s_unicodeStrURISOAP11 = nullptr;
  XKMSConstants::s_unicodeStrURISOAP12 = nullptr;
}

// Undoes an Initialise that threw: frees the provider and the constants it
// built and lowers the count, so that the next set-up starts afresh. A mapper
// it built is not destroyed: a registration may have thrown between adding
// an entry and setting its handler, and the mapper's destructor would
// follow that handler. It stays allocated, once per failed first set-up.
void undo_failed_xsec_initialise() noexcept {
  delete XSECPlatformUtils::g_cryptoProvider;
  DSIGConstants::destroy();  // releases the constants made and clears all of them
  XKMSConstants::destroy();  // releases them; clear_xsec_globals clears them
  clear_xsec_globals();
  XSECPlatformUtils::initCount = 0;
}

// Initialises XML-Security-C unless done; either it succeeds or the library
// is left as it was. Throws what Initialise throws, which it can only while
// the library's count is 0: above that it only counts (another part of the
// host process initialised it, and its pointers are live).
void initialise_xsec_once() {
  if (gXsecInitialised) return;
  if (XSECPlatformUtils::initCount == 0) clear_xsec_globals();  // stale, and unused at 0
  try {
    XSECPlatformUtils::Initialise();
  } catch (...) {
    undo_failed_xsec_initialise();
    throw;
  }
  gXsecInitialised = true;
}

}  // namespace

const R_XMLP_FUNCS APACHE_XML_DOM_SP_FUNC = {parse_text, serialize_document, release_document};

int R_XMLP_InitApacheDOM(const R_XMLP_FUNCS** functions) {
  if (functions == nullptr) return R_XMLP_ERR_BAD_ARGUMENT;
  std::lock_guard<std::mutex> lock(platform_mutex());
  try {
    XMLPlatformUtils::Initialize();
  } catch (...) {
    return R_XMLP_ERR_PLATFORM;
  }
  try {
    initialise_xsec_once();
  } catch (...) {
    XMLPlatformUtils::Terminate();
    return R_XMLP_ERR_PLATFORM;
  }
  *functions = &APACHE_XML_DOM_SP_FUNC;
  return 0;
}

int R_XMLP_TerminateApacheDOM(void) {
  std::lock_guard<std::mutex> lock(platform_mutex());
  XMLPlatformUtils::Terminate();
  return 0;
}

void R_XMLP_ReleaseApacheDOM(void) {
  std::lock_guard<std::mutex> lock(platform_mutex());
  if (!gXsecInitialised) return;
  gXsecInitialised = false;
  try {
    XSECPlatformUtils::Terminate();  // frees only when its count reaches 0
  } catch (...) {
    // Termination releases memory and does not throw.
  }
}
