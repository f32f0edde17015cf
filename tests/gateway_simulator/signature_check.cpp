// The checks run in order and stop at the first failure. The structure is
// checked by hand before the signature library sees the document, so that
// the one reference can only mean the SOAP Body that the reply is built from
// (no second Body, no Signature elsewhere, no identifier but the Body's).
#include "signature_check.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <xercesc/util/XMLString.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGReferenceList.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/dsig/DSIGTransformList.hpp>
#include <xsec/enc/OpenSSL/OpenSSLCryptoKeyRSA.hpp>
#include <xsec/framework/XSECProvider.hpp>

#include <cstdio>
#include <functional>
#include <memory>

#include "envelope_names.h"
#include "safe_xml.h"

using namespace xercesc;

namespace simulator {

namespace {

// Fault codes for refusals: INVALID for structure and signature layout, UNTRUSTED for a
// certificate absent from the trusted list, FAILED for an unusable key or a signature that does
// not verify.
constexpr char INVALID[] = "wsse:InvalidSecurity";
constexpr char UNTRUSTED[] = "wsse:FailedAuthentication";
constexpr char FAILED[] = "wsse:FailedCheck";

// Leaves verified false and signer empty; check_structure_and_signature fills signer afterwards
// when it has read a certificate.
SignatureVerdict refuse(const char* code, const std::string& reason) {
  SignatureVerdict verdict;
  verdict.fault_code = code;
  verdict.reason = reason;
  return verdict;
}

// The only element of that name in the whole document, when its parent is
// `parent`; else null.
DOMElement* only_element(DOMDocument* document, const char* ns, const char* name,
                         const DOMNode* parent) {
  // The search covers the whole document, not just parent's children, so a second element of that
  // name anywhere gives a count of 2 and a null result instead of a choice between them.
  DOMNodeList* list = document->getElementsByTagNameNS(Utf16(ns).get(), Utf16(name).get());
  if (list->getLength() != 1 || list->item(0)->getParentNode() != parent) return nullptr;
  return static_cast<DOMElement*>(list->item(0));
}

std::string attribute(const DOMElement* element, const char* name) {
  return utf8(element->getAttribute(Utf16(name).get()));
}

// The token named by the signature's key reference: "#<Id>" of the one
// wsse:Reference inside the Signature, and exactly one token in the Header
// carrying that Id.
DOMElement* referenced_token(DOMDocument* document, DOMElement* signature, DOMElement* header) {
  // wsse:Reference is counted at any depth inside the Signature, so the key reference must be the
  // only one there.
  DOMNodeList* references =
      signature->getElementsByTagNameNS(Utf16(NS_WSSE).get(), Utf16("Reference").get());
  if (references->getLength() != 1) return nullptr;
  std::string uri = attribute(static_cast<DOMElement*>(references->item(0)), "URI");
  // "#tok1" names the token with Id "tok1"; an empty URI, a bare "#" or one not starting with '#'
  // names none.
  if (uri.size() < 2 || uri[0] != '#') return nullptr;
  DOMNodeList* tokens =
      document->getElementsByTagNameNS(Utf16(NS_WSSE).get(), Utf16("BinarySecurityToken").get());
  DOMElement* found = nullptr;
  for (XMLSize_t i = 0; i < tokens->getLength(); ++i) {
    auto* token = static_cast<DOMElement*>(tokens->item(i));
    // Tokens with other Ids are ignored. A second match, or a match that is not a direct child of
    // the Header, fails the whole lookup instead of picking one.
    if (attribute(token, "Id") != uri.substr(1)) continue;
    if (found != nullptr || token->getParentNode() != header) return nullptr;
    found = token;
  }
  return found;
}

Der decode_base64(const std::string& text) {
  // Decoded base64 never exceeds its text length, so text.size() bytes always suffice; the vector
  // is cut to written + last afterwards, and any failure gives an empty Der that d2i_X509 cannot
  // parse.
  Der der(text.size());
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (ctx == nullptr) return {};
  int written = 0, last = 0;
  EVP_DecodeInit(ctx);
  // EVP_DecodeUpdate reports bad input as -1 and success as 0 or 1, while EVP_DecodeFinal returns
  // 1 on success.
  bool ok = EVP_DecodeUpdate(ctx, der.data(), &written,
                             reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size())) >= 0 &&
            EVP_DecodeFinal(ctx, der.data() + written, &last) == 1;
  EVP_ENCODE_CTX_free(ctx);
  if (!ok) return {};
  der.resize(static_cast<size_t>(written + last));
  return der;
}

struct X509Release {
  void operator()(X509* x) const { X509_free(x); }
};
using Certificate = std::unique_ptr<X509, X509Release>;

// The token's certificate; null unless the whole text is one DER certificate.
Certificate token_certificate(DOMElement* token, Der* der) {
  // Only tokens whose ValueType contains "X509v3" are decoded; any other type yields null before
  // decoding.
  if (attribute(token, "ValueType").find("X509v3") == std::string::npos) return nullptr;
  *der = decode_base64(utf8(token->getTextContent()));
  const unsigned char* position = der->data();
  Certificate certificate(d2i_X509(nullptr, &position, static_cast<long>(der->size())));
  // d2i_X509 advances position past the bytes it used, so bytes left over mean the decoded text is
  // more than one certificate. The same der bytes are later compared with the trusted list.
  if (certificate && position != der->data() + der->size()) return nullptr;
  return certificate;
}

std::string subject_of(X509* certificate) {
  char line[256];
  // X509_NAME_oneline writes the subject as one "/CN=..." style line, cut short to fit the
  // 256-byte buffer.
  X509_NAME_oneline(X509_get_subject_name(certificate), line, sizeof line);
  return line;
}

// The signature library's verdict on the Signature, given the token's key
// and with the Body's "Id" as the only identifier it may resolve.
SignatureVerdict verify_body_signature(DOMDocument* document, DOMElement* signature_element,
                                       DOMElement* body, X509* certificate) {
  std::string body_id = attribute(body, "Id");
  if (body_id.empty()) return refuse(INVALID, "the Body carries no Id");
  // Declaring Id an identifier lets "#<body_id>" resolve to the Body; this is the only change
  // check_signature makes to the document.
  body->setIdAttribute(Utf16("Id").get(), true);
  // get0 borrows the certificate's own key, which stays valid as long as certificate does.
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    return refuse(FAILED, "the token's certificate has no RSA key");
  XSECProvider provider;
  std::unique_ptr<DSIGSignature, std::function<void(DSIGSignature*)>> signature(
      provider.newSignatureFromDOM(document, signature_element),
      [&provider](DSIGSignature* s) { provider.releaseSignature(s); });
  // Turns off lookup by attribute name, so the library resolves only declared identifiers, here
  // just the Body's Id.
  signature->setIdByAttributeName(false);
  // load reads SignedInfo and its references; malformed markup throws, and check_signature turns
  // that into an InvalidSecurity refusal.
  signature->load();
  DSIGReferenceList* references = signature->getReferenceList();
  if (references == nullptr || references->getSize() != 1)
    return refuse(INVALID, "the signature must hold exactly one reference");
  DSIGReference* reference = references->item(0);
  // For a Body with Id "body-1" the one reference's URI must be exactly "#body-1".
  if (utf8(reference->getURI()) != "#" + body_id)
    return refuse(INVALID, "the signature does not reference the Body");
  // A missing transform list and an empty one both pass; any listed transform is refused.
  if (reference->getTransforms() != nullptr && reference->getTransforms()->getSize() != 0)
    return refuse(INVALID, "the Body's reference must not carry transforms");
  signature->setSigningKey(new OpenSSLCryptoKeyRSA(key));  // owned by the signature
  // On failure the library's own messages are appended to the reason, which ends up in the fault
  // and the record.
  if (!signature->verify())
    return refuse(FAILED, "the signature does not verify: " + utf8(signature->getErrMsgs()));
  SignatureVerdict verdict;
  verdict.verified = true;
  return verdict;
}

SignatureVerdict check_structure_and_signature(DOMDocument* document,
                                               const std::vector<Der>& trusted) {
  DOMElement* envelope = document->getDocumentElement();
  if (utf8(envelope->getNamespaceURI()) != NS_SOAP ||
      utf8(envelope->getLocalName()) != "Envelope")
    return refuse(INVALID, "the document is not a SOAP envelope");
  // Both lookups run before either is tested, and the Body is tested first, so an envelope missing
  // both is reported for its Body.
  DOMElement* body = only_element(document, NS_SOAP, "Body", envelope);
  DOMElement* header = only_element(document, NS_SOAP, "Header", envelope);
  if (body == nullptr) return refuse(INVALID, "the envelope must hold exactly one Body");
  if (header == nullptr) return refuse(INVALID, "the envelope has no security header");
  DOMElement* security = only_element(document, NS_WSSE, "Security", header);
  if (security == nullptr) return refuse(INVALID, "the header has no Security element");
  DOMElement* signature = only_element(document, NS_DSIG, "Signature", security);
  if (signature == nullptr) return refuse(INVALID, "the request is not signed");
  DOMElement* token = referenced_token(document, signature, header);
  if (token == nullptr)
    return refuse(INVALID, "the signature does not reference a security token of the header");
  Der der;
  Certificate certificate = token_certificate(token, &der);
  if (!certificate) return refuse(INVALID, "the security token is not an X.509 certificate");
  // The subject is read before the trust test, so untrusted and failed requests still record who
  // signed them.
  std::string signer = subject_of(certificate.get());
  bool known = false;
  // Trust means byte-for-byte equality with a loaded certificate's DER; no issuer or chain is
  // consulted, and an empty list makes every request UNTRUSTED.
  for (const Der& merchant : trusted) known = known || merchant == der;
  SignatureVerdict verdict =
      known ? verify_body_signature(document, signature, body, certificate.get())
            : refuse(UNTRUSTED, "the certificate " + signer + " is not a trusted merchant's");
  verdict.signer = signer;
  return verdict;
}

}  // namespace

// Appends certificates in file order until PEM_read_X509 can read no more. It returns true only
// when this call added at least one, so certificates from earlier files do not count.
bool load_trusted_certificates(const std::string& pem_path, std::vector<Der>* trusted) {
  std::FILE* file = std::fopen(pem_path.c_str(), "r");
  if (file == nullptr) return false;
  size_t before = trusted->size();
  while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate, &der);
    if (length > 0) trusted->emplace_back(der, der + length);
    OPENSSL_free(der);
    X509_free(certificate);
  }
  std::fclose(file);
  ERR_clear_error();  // the end of the file leaves a "no start line" error behind
  return trusted->size() > before;
}

// Any exception from the XML or signature libraries becomes an InvalidSecurity refusal instead of
// leaving this function.
SignatureVerdict check_signature(DOMDocument* envelope, const std::vector<Der>& trusted) {
  try {
    return check_structure_and_signature(envelope, trusted);
  } catch (...) {
    // XSECException, XSECCryptoException, DOMException, XMLException.
    return refuse(INVALID, "the signature cannot be read");
  }
}

}  // namespace simulator
