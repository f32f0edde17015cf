// sign_request: wraps the request, writes its REQUEST log entry, has the
// envelope signed and keeps the signed text for the HTTP exchange.
//
// Logging never changes what is sent. The entry of the unsigned request is
// written once the envelope text is complete; the entry of the signed
// envelope (tarvInternalLogSignedMessages) is made from a parsed copy masked
// like the request entry, so no maskable value reaches the log in the clear.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log.h"
#include "map_internal.h"
#include "masking.h"
#include "soap_envelope.h"
#include "transaction.h"
#include "wssecurity.h"
#include "xml_helpers.h"

using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMNode;
using xercesc::DOMNodeList;

namespace {

constexpr char SIGNING_FAILED[] = "Failed to sign the document (0x%X).";
constexpr char UNIX_NEWLINE[] = "\n";
const XMLCh XC_DSIG_NAMESPACE_URI[] = u"http://www.w3.org/2000/09/xmldsig#";
const XMLCh XC_DIGEST_VALUE[] = u"DigestValue";
const XMLCh XC_SIGNATURE_VALUE[] = u"SignatureValue";
// Set in place of a masked text that cannot be converted back into the DOM.
const XMLCh VALUE_IF_MASKING_FAILS[] = u"MASKED";
constexpr XMLCh MASK_CHAR = u'x';

// The REQUEST entry of the unsigned request: the XML form's request document
// masked in place (nothing reads it after the envelope is made), or the NVP
// form's masked request map.
void log_unsigned_request(TarvTransaction* transaction) {
  if (transaction->request_document == nullptr) {
    tarv_log_map(transaction, TARV_LT_REQUEST);
    return;
  }
  tarv_mask_sensitive_data(SafeFields::REQUEST, transaction->request_document, nullptr);
  char* text = nullptr;
  tarv_node_to_string(transaction->request_document, 0, &text);
  tarv_log(transaction, TARV_LT_REQUEST, text);  // NULL is written as "(null)"
  free(text);
}

// The digest and the signature value are functions of the whole Body: with
// the Body masked, their clear values would let a reader test guesses of
// the masked values. Every character of them is overwritten.
void blank_out(DOMDocument* document, const XMLCh* name) {
  DOMNodeList* elements = document->getElementsByTagNameNS(XC_DSIG_NAMESPACE_URI, name);
  for (XMLSize_t i = 0; i < elements->getLength(); ++i) {
    DOMNode* element = elements->item(i);
    const XMLCh* text = element->getTextContent();
    const std::u16string blank(text != nullptr ? xercesc::XMLString::stringLen(text) : 0, MASK_CHAR);
    element->setTextContent(blank.c_str());
  }
}

// The nvpRequest text is the request map's text, so it is replaced by that
// text masked as the REQUEST entry masks it.
void mask_nvp_request(TarvTransaction* transaction, DOMElement* element) {
  char* masked = tarv_internal_create_map_string(transaction->request, UNIX_NEWLINE, true,
                                                 SafeFields::REQUEST);
  XMLCh* converted = nullptr;
  const std::string text = std::string(UNIX_NEWLINE) + (masked != nullptr ? masked : "") + UNIX_NEWLINE;
  const bool usable = masked != nullptr && tarv_ascii_to_xmlstring(text.c_str(), &converted) == 0 &&
                      converted != nullptr;
  element->setTextContent(usable ? converted : VALUE_IF_MASKING_FAILS);
  free(converted);
  free(masked);
}

void mask_signed_copy(TarvTransaction* transaction, DOMDocument* copy) {
  DOMNode* body = tarv_get_node(copy, XC_SOAP_NAMESPACE_URI, nullptr, XC_BODY);
  DOMElement* element =
      body != nullptr ? static_cast<DOMElement*>(body)->getFirstElementChild() : nullptr;
  if (element == nullptr) {
    if (body != nullptr) body->setTextContent(VALUE_IF_MASKING_FAILS);
  } else if (transaction->request_document != nullptr) {
    tarv_mask_sensitive_data(SafeFields::REQUEST, element, nullptr);
  } else {
    mask_nvp_request(transaction, element);
  }
  blank_out(copy, XC_DIGEST_VALUE);
  blank_out(copy, XC_SIGNATURE_VALUE);
}

// The masked text of the signed envelope; NULL when it cannot be made.
char* masked_signed_text(TarvTransaction* transaction) {
  DOMDocument* copy = nullptr;
  char* error = nullptr;
  char error_allocated = 0;
  tarv_parse_xml(transaction->signed_request, &copy, &error, &error_allocated);
  if (error != nullptr && error_allocated) free(error);
  if (copy == nullptr) return nullptr;
  char* text = nullptr;
  try {
    mask_signed_copy(transaction, copy);
    tarv_node_to_string(copy, 0, &text);
  } catch (...) {
    // A DOM or memory failure leaves no entry text rather than an unmasked one.
    free(text);
    text = nullptr;
  }
  copy->release();
  return text;
}

void log_signed_request(TarvTransaction* transaction) {
  char* text = masked_signed_text(transaction);
  tarv_log(transaction, TARV_LT_REQUEST, text);  // NULL is written as "(null)"
  free(text);
}

}  // namespace

int sign_request(TarvTransaction* transaction) {
  char* envelope = nullptr;
  if (soap_wrap(transaction, &envelope) != 0) return TARV_S_PRE_SEND_ERROR;

  const bool log_signed = transaction->settings.log_signed_messages != 0;
  if (transaction->log_ready && !log_signed) log_unsigned_request(transaction);

  char* signed_text = nullptr;
  const int code = signDocument(envelope, transaction->settings.key_path,
                                transaction->settings.password, &signed_text);
  free(envelope);
  if (code != 0) {
    free(signed_text);
    char message[64];
    snprintf(message, sizeof message, SIGNING_FAILED, static_cast<unsigned int>(code));
    report_failure(transaction, message);
    return TARV_S_PRE_SEND_ERROR;
  }
  transaction->signed_request = signed_text;
  if (transaction->log_ready && log_signed) log_signed_request(transaction);
  return 0;
}
