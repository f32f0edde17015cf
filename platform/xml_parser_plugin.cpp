// The Xerces-C parser plug-in of the XML-signature kit.
#include "xml_parser_plugin.h"

#include <climits>
#include <cstdlib>
#include <mutex>

#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "xml_document_text.h"

using namespace xercesc;

namespace {

// Guards the initialisation counts of Xerces-C and XML-Security-C, which the
// libraries keep in unlocked globals.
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
    XSECPlatformUtils::Initialise();
  } catch (...) {
    XMLPlatformUtils::Terminate();
    return R_XMLP_ERR_PLATFORM;
  }
  *functions = &APACHE_XML_DOM_SP_FUNC;
  return 0;
}

int R_XMLP_TerminateApacheDOM(void) {
  std::lock_guard<std::mutex> lock(platform_mutex());
  XSECPlatformUtils::Terminate();
  XMLPlatformUtils::Terminate();
  return 0;
}
