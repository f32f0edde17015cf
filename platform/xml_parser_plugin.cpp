// The Xerces-C parser plug-in of the XML-signature kit.
#include "xml_parser_plugin.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "xml_helpers.h"

using namespace xercesc;

namespace {

// Guards the initialisation counts of Xerces-C and XML-Security-C, which the
// libraries keep in unlocked globals.
std::mutex& platform_mutex() {
  static std::mutex mutex;
  return mutex;
}

const char PARSED_TEXT_ID[] = "kit document";
const XMLCh LS_FEATURE[] = {chLatin_L, chLatin_S, chNull};

int parse_text(const unsigned char* text, unsigned int len, DOMDocument** document) {
  if (text == nullptr || document == nullptr) return R_XMLP_ERR_BAD_ARGUMENT;
  try {
    XercesDOMParser parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(true);
    tarv_harden_parser(&parser);
    MemBufInputSource input(text, len, PARSED_TEXT_ID, false);
    parser.parse(input);
    DOMDocument* parsed = parser.adoptDocument();
    if (parsed == nullptr || parsed->getDocumentElement() == nullptr) {
      if (parsed != nullptr) parsed->release();
      return R_XMLP_ERR_PARSE;
    }
    *document = parsed;
    return 0;
  } catch (...) {
    // Fatal parse errors arrive as exceptions of several Xerces-C types.
    return R_XMLP_ERR_PARSE;
  }
}

int serialize_document(const DOMDocument* document, unsigned char** text, unsigned int* len) {
  if (document == nullptr || text == nullptr || len == nullptr) return R_XMLP_ERR_BAD_ARGUMENT;
  try {
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(LS_FEATURE);
    if (implementation == nullptr) return R_XMLP_ERR_WRITE;
    std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> writer(
        implementation->createLSSerializer(), [](DOMLSSerializer* w) { w->release(); });
    std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(
        implementation->createLSOutput(), [](DOMLSOutput* o) { o->release(); });
    MemBufFormatTarget target;
    output->setByteStream(&target);
    if (!writer->write(document, output.get())) return R_XMLP_ERR_WRITE;
    XMLSize_t size = target.getLen();
    auto* copy = static_cast<unsigned char*>(std::malloc(size + 1));
    if (copy == nullptr) return R_XMLP_ERR_MEMORY;
    std::memcpy(copy, target.getRawBuffer(), size);
    copy[size] = '\0';
    *text = copy;
    *len = static_cast<unsigned int>(size);
    return 0;
  } catch (...) {
    return R_XMLP_ERR_WRITE;
  }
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
