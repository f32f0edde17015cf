// The signer's document work before and after the signature: parsing the
// envelope, adding the WS-Security header parts, and serialising.
#include "wssecurity_document.h"

#include <cstdlib>
#include <cstring>

#include "wssecurity_internal.h"
#include "xml_document_text.h"
#include "xml_signature_kit.h"

using namespace xercesc;

namespace {

const char PARSED_ENVELOPE_ID[] = "WsDoc";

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
  // In no namespace, where the kit looks for it. A default namespace in
  // scope (on the Envelope or the Header) would otherwise take the
  // placeholder in when the text is read again, so it undeclares it.
  DOMElement* placeholder = document->createElementNS(nullptr, SignerXmlText(SIG_PLACEHOLDER));
  setNamespaceDeclaration(placeholder, "xmlns", "");
  security->appendChild(placeholder);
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

// True when `node` stands inside `ancestor`.
bool isInside(const DOMNode* node, const DOMNode* ancestor) {
  for (const DOMNode* up = node->getParentNode(); up != nullptr; up = up->getParentNode())
    if (up == ancestor) return true;
  return false;
}

// The first placeholder in document order: an element with the local name
// "PutSigHere" in no namespace, which is where the kit puts the signature.
// The list's length is taken once: asking for it walks the whole document
// again and sends the next item() back to the start, so a length per step
// made many namespaced look-alikes cost time in their square. Items asked
// for in order each continue from the one before.
DOMElement* firstPlaceholder(DOMDocument* document) {
  DOMNodeList* found = document->getElementsByTagNameNS(SignerXmlText("*"),
                                                        SignerXmlText(SIG_PLACEHOLDER));
  const XMLSize_t count = found != nullptr ? found->getLength() : 0;
  for (XMLSize_t i = 0; i < count; ++i) {
    DOMNode* element = found->item(i);
    const XMLCh* uri = element->getNamespaceURI();
    if (uri == nullptr || *uri == 0) return static_cast<DOMElement*>(element);
  }
  return nullptr;
}

// Whether the signature would take the place of a placeholder inside the
// Body rather than the signer's own, which goes at the end of the Header:
// so it does when the document's first placeholder lies in the Body and
// comes before the Header's end.
bool signatureWouldLandInBody(DOMDocument* document, DOMElement* header, DOMElement* body) {
  DOMElement* placeholder = firstPlaceholder(document);
  if (placeholder == nullptr || !isInside(placeholder, body)) return false;
  short position = header->compareDocumentPosition(placeholder);
  return (position & (DOMNode::DOCUMENT_POSITION_PRECEDING |
                      DOMNode::DOCUMENT_POSITION_CONTAINED_BY)) != 0;
}

// The document's single Header, or a new one inserted before the Body; null
// when none could be made. A Header inside the Body is refused, and so is
// one after a placeholder in the Body: the signature would land in what it
// signs and could never verify.
DOMElement* findOrInsertHeader(DOMDocument* document, DOMElement* body) {
  DOMElement* header = nullptr;
  if (getSoapHeaderElement(document, &header) == 0)
    return isInside(header, body) || signatureWouldLandInBody(document, header, body) ? nullptr
                                                                                      : header;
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
  // Not well-formed, a refused declaration, nesting too deep or no memory.
  DOMDocument* parsed = xml_parse_untrusted(text, std::strlen(text), PARSED_ENVELOPE_ID, nullptr);
  if (parsed == nullptr) return R_XML_ERR_INVALID_DOCUMENT;
  *document = parsed;
  return 0;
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
  // UTF-8 whatever the envelope's declared encoding, as the client reads it.
  char* serialized = xml_serialize_utf8(xml_ls_implementation(), document, nullptr);
  if (serialized == nullptr) return R_XML_ERR_WRITE;
  *text = serialized;
  return 0;
}
