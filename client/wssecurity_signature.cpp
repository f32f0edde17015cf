// The XML signature of the envelope: prepare and serialise it, have the
// signing kit put an enveloped signature over the Body in the place of the
// placeholder, then parse the result and append the key reference to the
// certificate token.
#include <cstdlib>
#include <cstring>

#include "wssecurity_document.h"
#include "wssecurity_internal.h"
#include "xml_parser_plugin.h"
#include "xml_signature_kit.h"

using namespace xercesc;

// Writes the diagnostic line of a failed kit call (naming the line where this
// stands) and yields the kit's code.
#define KIT_FAILED(label, rc) (WSS_REPORT((label), (rc)), (rc))

namespace {

// Code of the kit for a missing placeholder element.
constexpr int KIT_NO_PLACEHOLDER = R_XML_ERR_NO_PLACEHOLDER;

// The parser plug-in the kit context is given.
const R_XMLP_ENTRY_POINTS PARSER_PLUGIN = {R_XMLP_InitApacheDOM, R_XMLP_TerminateApacheDOM};

// The signature's cryptographic provider.
const SERVICE_PROVIDER SIGNING_PROVIDERS[] = {
    {CERTKIT_SERVICE_CRYPTO, "BSAFE Crypto-C", S_InitializeDefaultCSP}};

// The kit objects of one signature, released in this order on every path.
struct SigningObjects {
  R_XML_CTX context = nullptr;
  CERTC_CTX certificate_context = nullptr;
  R_XML_DOC document = nullptr;
  R_XML_SIG signature = nullptr;
  B_KEY_OBJ key = nullptr;

  SigningObjects() = default;
  SigningObjects(const SigningObjects&) = delete;
  SigningObjects& operator=(const SigningObjects&) = delete;
  ~SigningObjects() {
    B_DestroyKeyObject(&key);
    C_FinalizeCertC(&certificate_context);
    R_XML_Sig_Destroy(&signature);
    R_XML_Doc_Destroy(&document);
    R_XML_Ctx_Destroy(&context);
  }
};

// Fills a list with the one reference, to the Body.
int createReferenceListObject(LIST_OBJ* list) {
  static const char BODY_REF[] = "#MsgBody";
  int rc = C_CreateListObject(list);
  if (rc != 0) return KIT_FAILED("C_CreateListObject", rc);
  R_XML_REF reference = {};
  reference.uri.data = reinterpret_cast<unsigned char*>(const_cast<char*>(BODY_REF));
  reference.uri.len = sizeof BODY_REF - 1;
  reference.digest_alg = R_XML_DIGEST_SHA1;
  rc = R_XML_RefList_AddRef(*list, &reference);
  if (rc != 0) WSS_REPORT("RefList_AddRef", rc);
  return rc;
}

// Canonical XML 1.0, RSA-SHA1, in the place of the first placeholder, with
// the reference to the Body.
int configureSignatureObject(R_XML_SIG signature) {
  int rc = R_XML_Sig_SetCanonicalAlg(signature, R_XML_CANON_C14N, 0);
  if (rc != 0) return KIT_FAILED("Sig_SetCanonicalAlg", rc);
  rc = R_XML_Sig_SetSignatureAlg(signature, R_XML_SIG_RSA_SHA1, nullptr);
  if (rc != 0) return KIT_FAILED("Sig_SetSignatureType", rc);
  ITEM location = {reinterpret_cast<unsigned char*>(const_cast<char*>(SIG_PLACEHOLDER)),
                   sizeof SIG_PLACEHOLDER - 1};
  rc = R_XML_Sig_SetSignatureLocation(signature, &location, 0, 1);
  if (rc != 0) return KIT_FAILED("Sig_SetSignatureLocation", rc);
  LIST_OBJ references = nullptr;
  rc = createReferenceListObject(&references);
  if (rc == 0) {
    rc = R_XML_Sig_SetRefList(signature, references);
    if (rc != 0) WSS_REPORT("Sig_SetRefList", rc);
  }
  C_DestroyListObject(&references);
  return rc;
}

int createSignatureObject(R_XML_CTX context, R_XML_SIG* signature) {
  int rc = R_XML_Sig_Create(context, signature);
  if (rc != 0) return KIT_FAILED("Sig_Create", rc);
  return configureSignatureObject(*signature);
}

int createKeyObject(const ITEM* key_item, B_KEY_OBJ* key) {
  int rc = B_CreateKeyObject(key);
  if (rc != 0) return KIT_FAILED("B_CreateKeyObject", rc);
  rc = B_SetKeyInfo(*key, KI_PKCS_RSAPrivateBER, key_item);
  if (rc != 0) WSS_REPORT("B_SetKeyInfo", rc);
  return rc;
}

// A kit context with the parser plug-in and a certificate-library context
// whose cryptographic provider supplies the algorithms.
int createKitContext(SigningObjects* objects) {
  int rc = R_XML_Ctx_Create(&objects->context);
  if (rc != 0) return KIT_FAILED("Ctx_Create", rc);
  rc = R_XML_Ctx_SetProperty(objects->context, R_XML_CTX_PROP_PARSER, 0, &PARSER_PLUGIN);
  if (rc != 0) return KIT_FAILED("Ctx_SetProperty", rc);
  void* parameters[] = {nullptr};
  rc = C_InitializeCertC(SIGNING_PROVIDERS, parameters, 1, &objects->certificate_context);
  if (rc != 0) return KIT_FAILED("C_InitializeCertC", rc);
  rc = R_XML_Ctx_SetProperty(objects->context, R_XML_CTX_PROP_CERTC_CTX, 0,
                             objects->certificate_context);
  if (rc != 0) WSS_REPORT("Ctx_SetProperty", rc);
  return rc;
}

int readKitDocument(SigningObjects* objects, const char* text) {
  int rc = R_XML_Doc_Create(objects->context, &objects->document);
  if (rc != 0) return KIT_FAILED("Doc_Create", rc);
  ITEM input = {reinterpret_cast<unsigned char*>(const_cast<char*>(text)),
                static_cast<unsigned int>(std::strlen(text))};
  rc = R_XML_Doc_ReadBuffer(objects->document, &input);
  if (rc != 0) WSS_REPORT("Doc_ReadBuffer", rc);
  return rc;
}

int addSignature(SigningObjects* objects) {
  int reference_status = 0;
  int rc = R_XML_Doc_AddSignature(objects->document, objects->signature, objects->key,
                                  &reference_status);
  if (rc == 0) return 0;
  WSS_REPORT("Doc_AddSignature", rc);
  return rc == KIT_NO_PLACEHOLDER ? WSS_E_BODY_NOT_FOUND : rc;
}

// The kit's serialisation into a calloc'd text; no diagnostic line.
int writeKitDocument(R_XML_DOC document, char** text) {
  unsigned int length = 0;
  int rc = R_XML_Doc_WriteToBuffer(document, nullptr, 0, &length);
  if (rc != 0) return rc;
  char* buffer = static_cast<char*>(std::calloc(length + 1, 1));
  if (buffer == nullptr) return R_XML_ERR_MEMORY;
  rc = R_XML_Doc_WriteToBuffer(document, reinterpret_cast<unsigned char*>(buffer), length,
                               &length);
  if (rc != 0) {
    std::free(buffer);
    return rc;
  }
  *text = buffer;
  return 0;
}

// Has the kit sign the prepared envelope text with the key item.
int signDocumentBufRSA(const char* prepared, const ITEM* key_item, char** signed_text) {
  SigningObjects objects;
  int rc = createKitContext(&objects);
  if (rc == 0) rc = readKitDocument(&objects, prepared);
  if (rc == 0) rc = createSignatureObject(objects.context, &objects.signature);
  if (rc == 0) rc = createKeyObject(key_item, &objects.key);
  if (rc == 0) rc = addSignature(&objects);
  if (rc == 0) rc = writeKitDocument(objects.document, signed_text);
  return rc;
}

int getSignatureElement(DOMDocument* document, DOMElement** element) {
  DOMNodeList* found = document->getElementsByTagNameNS(SignerXmlText(NSURI_XMLDSIG),
                                                        SignerXmlText("Signature"));
  if (found == nullptr || found->getLength() != 1) return WSS_E_SIGNATURE_NOT_FOUND;
  DOMNode* node = found->item(0);
  if (node->getNodeType() != DOMNode::ELEMENT_NODE) return WSS_E_SIGNATURE_NOT_FOUND;
  *element = static_cast<DOMElement*>(node);
  return 0;
}

// ds:KeyInfo pointing at the certificate token, not yet attached.
DOMElement* createKeyInfoElement(DOMDocument* document) {
  DOMElement* key_info =
      document->createElementNS(SignerXmlText(NSURI_XMLDSIG), SignerXmlText("ds:KeyInfo"));
  DOMElement* token_reference = document->createElementNS(SignerXmlText(NSURI_WSSE),
                                                          SignerXmlText("SecurityTokenReference"));
  setNamespaceDeclaration(token_reference, "xmlns", NSURI_WSSE);
  DOMElement* reference =
      document->createElementNS(SignerXmlText(NSURI_WSSE), SignerXmlText("wsse:Reference"));
  setElementAttribute(reference, "URI", "#X509Token");
  token_reference->appendChild(reference);
  key_info->appendChild(token_reference);
  return key_info;
}

int appendKeyInfo(DOMDocument* document) {
  try {
    DOMElement* signature = nullptr;
    int rc = getSignatureElement(document, &signature);
    if (rc != 0) return rc;
    signature->appendChild(createKeyInfoElement(document));
    return 0;
  } catch (...) {
    return R_XML_ERR_DOM;
  }
}

// Signs the prepared document; on 0 *signed_document holds the signed one
// with its key reference. A parsed signed document is handed out for the
// caller to release even when a later step fails.
int signDOMDocument(DOMDocument* prepared, const ITEM* key_item, DOMDocument** signed_document) {
  char* prepared_text = nullptr;
  char* signed_text = nullptr;
  int rc = createCharBuffer(prepared, &prepared_text);
  if (rc == 0) rc = signDocumentBufRSA(prepared_text, key_item, &signed_text);
  if (rc == 0) rc = parseDocument(signed_text, signed_document);
  if (rc == 0) rc = appendKeyInfo(*signed_document);
  std::free(prepared_text);
  std::free(signed_text);
  return rc;
}

}  // namespace

int signDocumentBuf(const char* document, const ITEM* certificate, const ITEM* key,
                    char** signed_document) {
  if (document == nullptr || certificate == nullptr || key == nullptr || signed_document == nullptr)
    return R_XML_ERR_BAD_ARGUMENT;
  DOMDocument* prepared = nullptr;
  DOMDocument* signed_dom = nullptr;
  int rc = parseDocument(document, &prepared);
  if (rc == 0) rc = prepareForSigning(prepared, certificate);
  if (rc == 0) rc = signDOMDocument(prepared, key, &signed_dom);
  if (rc == 0) rc = createCharBuffer(signed_dom, signed_document);
  if (prepared != nullptr) prepared->release();
  if (signed_dom != nullptr) signed_dom->release();
  return rc;
}
