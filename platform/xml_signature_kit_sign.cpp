// The enveloped signature: XML-Security-C builds the Signature element in the
// place of the placeholder, digests the referenced elements and signs the
// canonical SignedInfo with the key object's RSA key.
#include <functional>
#include <memory>

#include <openssl/evp.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/OpenSSL/OpenSSLCryptoKeyRSA.hpp>
#include <xsec/framework/XSECProvider.hpp>

#include "cert_kit_openssl.h"
#include "xml_signature_kit_internal.h"

using namespace xercesc;

namespace {

// UTF-16 copy of an 8-bit text, released when it goes out of scope.
class Utf16 {
 public:
  explicit Utf16(const std::string& text) : value_(XMLString::transcode(text.c_str())) {}
  ~Utf16() { XMLString::release(&value_); }
  Utf16(const Utf16&) = delete;
  Utf16& operator=(const Utf16&) = delete;
  const XMLCh* get() const { return value_; }

 private:
  XMLCh* value_;
};

// The node after `node` in document order, or null at the end.
DOMNode* next_in_document_order(DOMNode* node) {
  if (node->getFirstChild() != nullptr) return node->getFirstChild();
  for (DOMNode* up = node; up != nullptr; up = up->getParentNode())
    if (up->getNextSibling() != nullptr) return up->getNextSibling();
  return nullptr;
}

bool has_no_namespace(const DOMNode* element) {
  const XMLCh* uri = element->getNamespaceURI();
  return uri == nullptr || *uri == 0;
}

// Elements made without namespace awareness have no local name.
const XMLCh* local_name(const DOMNode* element) {
  return element->getLocalName() != nullptr ? element->getLocalName() : element->getNodeName();
}

// Element number `index` (from 0), in document order, with the local name
// `name` and no namespace.
DOMElement* find_placeholder(DOMDocument* dom, const XMLCh* name, unsigned int index) {
  for (DOMNode* node = dom->getDocumentElement(); node != nullptr;
       node = next_in_document_order(node)) {
    if (node->getNodeType() != DOMNode::ELEMENT_NODE || !has_no_namespace(node) ||
        !XMLString::equals(local_name(node), name))
      continue;
    if (index == 0) return static_cast<DOMElement*>(node);
    --index;
  }
  return nullptr;
}

bool is_identifier_name(const XMLCh* name) {
  static const XMLCh ID_UPPER[] = {chLatin_I, chLatin_D, chNull};
  static const XMLCh ID_MIXED[] = {chLatin_I, chLatin_d, chNull};
  static const XMLCh ID_LOWER[] = {chLatin_i, chLatin_d, chNull};
  return XMLString::equals(name, ID_UPPER) || XMLString::equals(name, ID_MIXED) ||
         XMLString::equals(name, ID_LOWER);
}

// The element's attribute "ID", "Id" or "id", in any namespace, whose value
// is `id`, or null. Namespace declarations are no identifiers.
DOMAttr* identifier_attribute(DOMElement* element, const XMLCh* id) {
  DOMNamedNodeMap* attributes = element->getAttributes();
  for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
    auto* attribute = static_cast<DOMAttr*>(attributes->item(i));
    if (XMLString::equals(attribute->getNamespaceURI(), XMLUni::fgXMLNSURIName)) continue;
    if (is_identifier_name(local_name(attribute)) && XMLString::equals(attribute->getValue(), id))
      return attribute;
  }
  return nullptr;
}

// The one element whose identifier is `id`. A verifier that resolves "#id"
// by attribute names could be led to any element carrying the value, so a
// value on a second element is refused (R_XML_ERR_AMBIGUOUS_REFERENCE)
// rather than signed; none at all is R_XML_ERR_REFERENCE.
int find_identifier(DOMDocument* dom, const XMLCh* id, DOMAttr** found) {
  *found = nullptr;
  for (DOMNode* node = dom->getDocumentElement(); node != nullptr;
       node = next_in_document_order(node)) {
    if (node->getNodeType() != DOMNode::ELEMENT_NODE) continue;
    DOMAttr* attribute = identifier_attribute(static_cast<DOMElement*>(node), id);
    if (attribute == nullptr) continue;
    if (*found != nullptr) return R_XML_ERR_AMBIGUOUS_REFERENCE;
    *found = attribute;
  }
  return *found != nullptr ? 0 : R_XML_ERR_REFERENCE;
}

// Declares every reference's target attribute an identifier, so that the
// signature library resolves "#value" to its element by DOM identity rather
// than by guessing from attribute names.
int mark_reference_targets(DOMDocument* dom, const std::vector<XmlSignatureReference>& refs) {
  for (const XmlSignatureReference& ref : refs) {
    Utf16 id(ref.uri.substr(1));
    DOMAttr* attribute = nullptr;
    int rc = find_identifier(dom, id.get(), &attribute);
    if (rc != 0) return rc;
    attribute->getOwnerElement()->setIdAttributeNode(attribute, true);
  }
  return 0;
}

EVP_PKEY* rsa_key_of(B_KEY_OBJ key) {
  EVP_PKEY* pkey = key != nullptr ? certkit_key_pkey(key) : nullptr;
  if (pkey == nullptr || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) return nullptr;
  return pkey;
}

// Builds the signature before `placeholder` (removing it when asked) and
// signs. Throws the signature library's and the DOM's exceptions.
void build_and_sign(R_XML_DOC doc, R_XML_SIG sig, DOMElement* placeholder, EVP_PKEY* pkey) {
  XSECProvider provider;
  // The provider does not release its signatures when it is destroyed.
  std::unique_ptr<DSIGSignature, std::function<void(DSIGSignature*)>> owned(
      provider.newSignature(), [&provider](DSIGSignature* s) { provider.releaseSignature(s); });
  DSIGSignature* signature = owned.get();
  signature->setIdByAttributeName(false);
  DOMElement* signature_element = signature->createBlankSignature(
      doc->dom, DSIGConstants::s_unicodeStrURIC14N_NOC, DSIGConstants::s_unicodeStrURIRSA_SHA1);
  DOMNode* parent = placeholder->getParentNode();
  parent->insertBefore(signature_element, placeholder);
  if (sig->replace_placeholder) parent->removeChild(placeholder)->release();
  for (const XmlSignatureReference& ref : sig->references) {
    Utf16 uri(ref.uri);
    signature->createReference(uri.get(), DSIGConstants::s_unicodeStrURISHA1);
  }
  signature->setSigningKey(new OpenSSLCryptoKeyRSA(pkey));  // owned by the signature
  signature->sign();
}

int check_ready(R_XML_DOC doc, R_XML_SIG sig) {
  if (doc->dom == nullptr || doc->context->certificate_context == nullptr || !sig->location_set ||
      sig->references.empty())
    return R_XML_ERR_NOT_READY;
  if (sig->canonical_alg != R_XML_CANON_C14N || sig->signature_alg != R_XML_SIG_RSA_SHA1)
    return R_XML_ERR_UNSUPPORTED;
  return 0;
}

}  // namespace

int R_XML_Doc_AddSignature(R_XML_DOC doc, R_XML_SIG sig, B_KEY_OBJ key, int* reference_status) {
  if (doc == nullptr || sig == nullptr) return R_XML_ERR_BAD_ARGUMENT;
  int rc = check_ready(doc, sig);
  if (rc != 0) return rc;
  try {
    Utf16 name(sig->location_name);
    DOMElement* placeholder = find_placeholder(doc->dom, name.get(), sig->location_index);
    if (placeholder == nullptr) return R_XML_ERR_NO_PLACEHOLDER;
    rc = mark_reference_targets(doc->dom, sig->references);
    if (rc != 0) return rc;
    EVP_PKEY* pkey = rsa_key_of(key);
    if (pkey == nullptr) return R_XML_ERR_KEY;
    xml_kit_forget_text(doc);
    xml_kit_cut_long_texts(doc->dom);
    build_and_sign(doc, sig, placeholder, pkey);
  } catch (const std::bad_alloc&) {
    return R_XML_ERR_MEMORY;
  } catch (...) {
    // XSECException, XSECCryptoException, DOMException, XMLException: the
    // document could not be signed as asked.
    return R_XML_ERR_SIGN;
  }
  if (reference_status != nullptr) *reference_status = 0;
  return 0;
}
