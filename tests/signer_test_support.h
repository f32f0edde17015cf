// Shared pieces of the signer's tests: the key files the "signer_keys"
// fixture makes and comparisons of what was read from them with the PEM
// originals, signing, a strict re-parse of every output, and verification by
// an independent verifier (xmlsec1) with the certificate taken from the
// envelope's own token.
#ifndef TARV_TESTS_SIGNER_TEST_SUPPORT_H
#define TARV_TESTS_SIGNER_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/XMLString.hpp>

#include "cert_kit.h"
#include "wssecurity.h"
#include "xml_test_support.h"

namespace signertest {


constexpr char kPassword[] = "merchant-pass";
constexpr char kLatin1Password[] = "caf\xe9";

inline std::string keyFile(const std::string& name) {
  return std::string(TARV_TEST_BINARY_DIR) + "/keys/" + name;
}

// DER of a PEM certificate file; empty when it cannot be read.
inline std::vector<unsigned char> certificateDer(const std::string& name) {
  std::vector<unsigned char> der;
  std::FILE* file = std::fopen(keyFile(name).c_str(), "r");
  if (file == nullptr) return der;
  X509* x509 = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (x509 == nullptr) return der;
  unsigned char* out = nullptr;
  int len = i2d_X509(x509, &out);
  if (len > 0) der.assign(out, out + len);
  OPENSSL_free(out);
  X509_free(x509);
  return der;
}

// True when the DER PKCS#8 item holds an RSA key equal to the PEM key file.
inline bool keyItemMatches(const ITEM& item, const std::string& pem_name) {
  const unsigned char* pos = item.data;
  PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &pos, item.len);
  if (p8 == nullptr) return false;
  const ASN1_OBJECT* algorithm = nullptr;
  PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, p8);
  bool rsa = OBJ_obj2nid(algorithm) == NID_rsaEncryption;
  EVP_PKEY* read = EVP_PKCS82PKEY(p8);
  PKCS8_PRIV_KEY_INFO_free(p8);
  std::FILE* file = std::fopen(keyFile(pem_name).c_str(), "r");
  EVP_PKEY* expected = file != nullptr ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
  if (file != nullptr) std::fclose(file);
  bool equal = read != nullptr && expected != nullptr && EVP_PKEY_eq(read, expected) == 1;
  EVP_PKEY_free(read);
  EVP_PKEY_free(expected);
  return rsa && equal;
}

inline std::vector<unsigned char> bytesOf(const ITEM& item) {
  if (item.data == nullptr) return {};
  return std::vector<unsigned char>(item.data, item.data + item.len);
}

inline const char* const NS_SOAP = "http://schemas.xmlsoap.org/soap/envelope/";
inline const char* const NS_WSSE = "http://schemas.xmlsoap.org/ws/2002/04/secext";
inline const char* const NS_DSIG = "http://www.w3.org/2000/09/xmldsig#";

// The request envelope of the client core: a soap:Envelope with a Body.
inline std::string envelope(const std::string& body_content) {
  return std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP + "\"><soap:Body>" + body_content +
         "</soap:Body></soap:Envelope>";
}

inline const std::string SAMPLE_BODY =
    "<nvpRequest xmlns=\"urn:schemas-tarvelon-com:transaction-data-1.0\">amount=12.50\n"
    "currency=EUR\nnote=a &amp; b &lt; c</nvpRequest>";


struct Signed {
  int rc;
  std::string text;
};

inline Signed sign(const std::string& document, const char* key = "modern.p12",
                   const char* password = kPassword) {
  char* out = nullptr;
  int rc = signDocument(document.c_str(), keyFile(key).c_str(), password, &out);
  Signed result{rc, out != nullptr ? out : ""};
  std::free(out);
  return result;
}

using xmltest::X;

inline std::string str(const XMLCh* text) {
  if (text == nullptr) return "";
  char* narrow = xercesc::XMLString::transcode(text);
  std::string result(narrow);
  xercesc::XMLString::release(&narrow);
  return result;
}

using xmltest::Document;

// A namespace-aware parse that fails on any error (duplicate attributes,
// undeclared prefixes, ...): null when the text is not namespace-well-formed.
inline Document parse_strictly(const std::string& text) {
  xercesc::XercesDOMParser parser;
  xercesc::HandlerBase errors;
  parser.setDoNamespaces(true);
  parser.setErrorHandler(&errors);
  xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                   "signed");
  try {
    parser.parse(input);
  } catch (...) {
    return nullptr;
  }
  if (parser.getErrorCount() != 0) return nullptr;
  return Document(parser.adoptDocument());
}

// The element children of an element, in order.
inline std::vector<xercesc::DOMElement*> children(const xercesc::DOMElement* parent) {
  std::vector<xercesc::DOMElement*> result;
  for (xercesc::DOMElement* child = parent->getFirstElementChild(); child != nullptr;
       child = child->getNextElementSibling())
    result.push_back(child);
  return result;
}

inline xercesc::DOMElement* single(xercesc::DOMDocument* document, const char* ns,
                                   const char* local_name) {
  xercesc::DOMNodeList* list = document->getElementsByTagNameNS(X(ns), X(local_name));
  return list->getLength() == 1 ? static_cast<xercesc::DOMElement*>(list->item(0)) : nullptr;
}

// The certificate of the envelope's token as PEM.
inline std::string token_certificate_pem(const std::string& signed_text) {
  Document document = parse_strictly(signed_text);
  if (!document) return "";
  xercesc::DOMElement* token = single(document.get(), NS_WSSE, "BinarySecurityToken");
  if (token == nullptr) return "";
  std::string base64;
  for (char c : str(token->getTextContent()))
    if (c != '\r' && c != '\n' && c != ' ') base64 += c;
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
  return pem + "-----END CERTIFICATE-----\n";
}

// A scratch directory for the verifier's files, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/tarv-signer-XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? pattern : "";
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// xmlsec1 verifies the signed text against the certificate of its token
// (`certificate_source` lets a test take the certificate from another text).
inline bool verifies(const std::string& signed_text,
                     const std::string& certificate_source = std::string()) {
  std::string pem =
      token_certificate_pem(certificate_source.empty() ? signed_text : certificate_source);
  if (pem.empty()) return false;
  ScratchDir dir;
  write_file(dir.file("cert.pem"), pem);
  write_file(dir.file("signed.xml"), signed_text);
  std::string command =
      "xmlsec1 --verify --id-attr:Id http://schemas.xmlsoap.org/soap/envelope/:Body "
      "--enabled-reference-uris same-doc --pubkey-cert-pem '" +
      dir.file("cert.pem") + "' '" + dir.file("signed.xml") + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

}  // namespace signertest

#endif
