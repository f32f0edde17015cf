// The signer's document work before and after the signature: parsing the
// envelope, adding the WS-Security header parts, and serialising.
#include "wssecurity_document.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "wssecurity_internal.h"
#include "xml_helpers.h"
#include "xml_signature_kit.h"

using namespace xercesc;

namespace {

const char PARSED_ENVELOPE_ID[] = "WsDoc";
// Initial capacity of a serialisation's output buffer.
constexpr XMLSize_t OUTPUT_CAPACITY = 1023;

DOMImplementation* getDOMImplementation() {
  static const XMLCh impltype[] = {chLatin_L, chLatin_S, chNull};
  return DOMImplementationRegistry::getDOMImplementation(impltype);
}

// 0 and the element when the document holds exactly one element with this
// local name and namespace, wherever it stands; -1 otherwise.
int getSingleElementByName(const DOMDocument* document, const char* name,
                           const char* namespace_uri, DOMElement** element) {
  DOMNodeList* found =
      document->getElementsByTagNameNS(SignerXmlText(namespace_uri), SignerXmlText(name));
  if (found == nullptr || found->getLength() != 1) return -1;
  DOMNode* node = found->item(0);
  if (node->getNodeType() != DOMNode::ELEMENT_NODE) return -1;
  *element = static_cast<DOMElement*>(node);
  return 0;
}

int getSoapEnvelopeElement(DOMDocument* document, DOMElement** element) {
  return getSingleElementByName(document, "Envelope", NSURI_SOAP, element) == 0
             ? 0
             : WSS_E_ENVELOPE_NOT_FOUND;
}

int getSoapHeaderElement(DOMDocument* document, DOMElement** element) {
  return getSingleElementByName(document, "Header", NSURI_SOAP, element) == 0 ? 0
                                                                               : WSS_E_HEADER_NOT_FOUND;
}

int getSoapBodyElement(DOMDocument* document, DOMElement** element) {
  return getSingleElementByName(document, "Body", NSURI_SOAP, element) == 0 ? 0 : WSS_E_BODY_NOT_FOUND;
}

// A new Header with the document element's prefix, not yet attached.
DOMElement* createHeaderElement(DOMDocument* document) {
  DOMElement* header = document->createElementNS(SignerXmlText(NSURI_SOAP), SignerXmlText("Header"));
  const XMLCh* prefix = document->getDocumentElement()->getPrefix();
  if (prefix != nullptr && XMLString::stringLen(prefix) > 0) header->setPrefix(prefix);
  return header;
}

// wsse:Security holding the empty placeholder the signature will replace.
DOMElement* createSecurityElement(DOMDocument* document) {
  DOMElement* security =
      document->createElementNS(SignerXmlText(NSURI_WSSE), SignerXmlText("wsse:Security"));
  // Made without namespace awareness: the kit looks for it by local name in
  // no namespace.
  security->appendChild(document->createElement(SignerXmlText(SIG_PLACEHOLDER)));
  return security;
}

// The certificate as Base64 in lines of 64 characters, each ending CR LF;
// null when no memory for the text.
DOMText* createBinarySecurityTokenTextNode(DOMDocument* document, const ITEM* certificate) {
  unsigned int length = 0;
  C_EncodeBase64(nullptr, &length, certificate->data, certificate->len);
  char* base64 = static_cast<char*>(std::calloc(length + 1, 1));
  if (base64 == nullptr) return nullptr;
  C_EncodeBase64(reinterpret_cast<unsigned char*>(base64), &length, certificate->data,
                 certificate->len);
  DOMText* text = nullptr;
  try {
    text = document->createTextNode(SignerXmlText(base64));
  } catch (...) {
    std::free(base64);
    throw;
  }
  std::free(base64);
  return text;
}

// The token with the certificate; null when no memory for its text.
DOMElement* createBinarySecurityTokenElement(DOMDocument* document, const ITEM* certificate) {
  DOMElement* token = document->createElementNS(SignerXmlText(NSURI_WSSE),
                                                SignerXmlText("wsse:BinarySecurityToken"));
  setElementAttribute(token, "EncodingType", "wsse:Base64Binary");
  setElementAttribute(token, "Id", "X509Token");
  setElementAttribute(token, "ValueType", "wsse:X509v3");
  DOMText* text = createBinarySecurityTokenTextNode(document, certificate);
  if (text == nullptr) {
    token->release();
    return nullptr;
  }
  token->appendChild(text);
  return token;
}

// The document's single Header, or a new one inserted before the Body; null
// when none could be made.
DOMElement* findOrInsertHeader(DOMDocument* document, DOMElement* body) {
  DOMElement* header = nullptr;
  if (getSoapHeaderElement(document, &header) == 0) return header;
  header = createHeaderElement(document);
  if (header != nullptr) document->getDocumentElement()->insertBefore(header, body);
  return header;
}

int addSecurityHeader(DOMDocument* document, const ITEM* certificate) {
  DOMElement* envelope = nullptr;
  DOMElement* body = nullptr;
  if (getSoapEnvelopeElement(document, &envelope) != 0) return WSS_E_ENVELOPE_NOT_FOUND;
  if (getSoapBodyElement(document, &body) != 0) return WSS_E_BODY_NOT_FOUND;
  DOMElement* header = findOrInsertHeader(document, body);
  if (header == nullptr) return WSS_E_HEADER_NOT_FOUND;
  setNamespaceDeclaration(envelope, "xmlns:wsse", NSURI_WSSE);
  setNamespaceDeclaration(envelope, "xmlns:ds", NSURI_XMLDSIG);
  DOMElement* token = createBinarySecurityTokenElement(document, certificate);
  if (token == nullptr) return R_XML_ERR_MEMORY;
  header->appendChild(token);
  header->appendChild(createSecurityElement(document));
  return setElementAttribute(body, "Id", "MsgBody");
}

// Writes the whole document node with the writer's defaults (no
// reformatting) into `target`.
int writeDocument(DOMDocument* document, MemBufFormatTarget* target) {
  DOMImplementation* implementation = getDOMImplementation();
  if (implementation == nullptr) return R_XML_ERR_WRITE;
  std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> writer(
      implementation->createLSSerializer(), [](DOMLSSerializer* w) { w->release(); });
  std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(
      implementation->createLSOutput(), [](DOMLSOutput* o) { o->release(); });
  output->setByteStream(target);
  // A writer that gives up part-way leaves a partial text: never hand it out.
  return writer->write(document, output.get()) ? 0 : R_XML_ERR_WRITE;
}

}  // namespace

int setElementAttribute(DOMElement* element, const char* name, const char* value) {
  element->setAttribute(SignerXmlText(name), SignerXmlText(value));
  return 0;
}

int setNamespaceDeclaration(DOMElement* element, const char* name, const char* uri) {
  element->setAttributeNS(XMLUni::fgXMLNSURIName, SignerXmlText(name), SignerXmlText(uri));
  return 0;
}

int parseDocument(const char* text, DOMDocument** document) {
  if (text == nullptr || document == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  try {
    XercesDOMParser parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(true);
    tarv_harden_parser(&parser);
    MemBufInputSource input(reinterpret_cast<const XMLByte*>(text), std::strlen(text),
                            PARSED_ENVELOPE_ID, false);
    parser.parse(input);
    // The error count also catches errors that did not throw.
    if (parser.getErrorCount() != 0 || parser.getDocument() == nullptr ||
        parser.getDocument()->getDocumentElement() == nullptr)
      return R_XML_ERR_INVALID_DOCUMENT;
    *document = parser.adoptDocument();
    return 0;
  } catch (...) {
    // Not well-formed, a refused document type declaration, or no memory:
    // the parser and its document are released by their destructors.
    return R_XML_ERR_INVALID_DOCUMENT;
  }
}

int prepareForSigning(DOMDocument* document, const ITEM* certificate) {
  if (document == nullptr || certificate == nullptr || certificate->data == nullptr)
    return R_XML_ERR_BAD_ARGUMENT;
  try {
    return addSecurityHeader(document, certificate);
  } catch (...) {
    // A change the DOM refused, e.g. a Body that is not a child of the
    // document element when a Header has to be inserted before it.
    return R_XML_ERR_DOM;
  }
}

int createCharBuffer(DOMDocument* document, char** text) {
  if (document == nullptr || text == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  try {
    MemBufFormatTarget target(OUTPUT_CAPACITY);
    int rc = writeDocument(document, &target);
    if (rc != 0) return rc;
    XMLSize_t length = target.getLen();
    char* copy = static_cast<char*>(std::calloc(length + 1, 1));
    if (copy == nullptr) return R_XML_ERR_MEMORY;
    std::memcpy(copy, target.getRawBuffer(), length);
    *text = copy;
    return 0;
  } catch (...) {
    return R_XML_ERR_WRITE;
  }
}
