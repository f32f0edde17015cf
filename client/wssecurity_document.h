// The signer's document work around the signature: parsing an envelope,
// preparing its WS-Security header, serialising a document, and the names
// both the preparation and the signature use.
#ifndef TARV_WSSECURITY_DOCUMENT_H
#define TARV_WSSECURITY_DOCUMENT_H

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>

#include "cert_kit.h"

constexpr char NSURI_SOAP[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char NSURI_WSSE[] = "http://schemas.xmlsoap.org/ws/2002/04/secext";
constexpr char NSURI_XMLDSIG[] = "http://www.w3.org/2000/09/xmldsig#";
// Local name of the element that the signature takes the place of.
constexpr char SIG_PLACEHOLDER[] = "PutSigHere";

// UTF-16 copy of an 8-bit (ASCII) text for one DOM call, released with the
// object right after the call.
class SignerXmlText {
 public:
  explicit SignerXmlText(const char* text) : value_(xercesc::XMLString::transcode(text)) {}
  ~SignerXmlText() { xercesc::XMLString::release(&value_); }
  SignerXmlText(const SignerXmlText&) = delete;
  SignerXmlText& operator=(const SignerXmlText&) = delete;
  operator const XMLCh*() const { return value_; }

 private:
  XMLCh* value_;
};

// Parses a NUL-terminated envelope with the hardened parse (namespace-aware,
// no document type declaration, nothing external, bounded depth) into a
// document the caller releases. 0, or a non-zero code with nothing stored
// when the text is refused.
int parseDocument(const char* text, xercesc::DOMDocument** document);
// Adds the certificate token, the Security element with its placeholder, the
// two prefix declarations and the Body's Id. 0, 3335 (no single Envelope),
// 3330 (no single Body), 3328 (no Header made, or the only Header stands
// inside the Body) or another non-zero code when the XML library rejects a
// change or memory runs out.
int prepareForSigning(xercesc::DOMDocument* document, const ITEM* certificate);
// The whole document serialised as UTF-8 into a malloc'd NUL-terminated text.
int createCharBuffer(xercesc::DOMDocument* document, char** text);
// Sets the plain (not namespace-aware) attribute `name`; always 0.
int setElementAttribute(xercesc::DOMElement* element, const char* name, const char* value);

// Declares a namespace on the element ("xmlns" or "xmlns:prefix"), as a
// namespace-aware attribute. Xerces-C's serialiser declares the namespaces
// of the elements it writes unless it sees them declared this way: given a
// plain attribute instead, it repeats the declaration on descendants and,
// for the default namespace, writes "xmlns" twice on the same element, which
// no parser accepts. Always 0.
int setNamespaceDeclaration(xercesc::DOMElement* element, const char* name, const char* uri);

#endif
