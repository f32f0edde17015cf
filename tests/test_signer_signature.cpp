// The XML signature of the envelope: every signed envelope is re-parsed
// strictly and verified by xmlsec1 with the certificate of its own token.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "signer_test_support.h"
#include "wssecurity_internal.h"
#include "xml_parser_plugin.h"
#include "xml_signature_kit.h"

using namespace signertest;
using xercesc::DOMElement;

namespace {

std::string attribute(const DOMElement* element, const char* name) {
  return str(element->getAttribute(X(name)));
}

std::string local_name(const DOMElement* element) { return str(element->getLocalName()); }

std::string namespace_of(const DOMElement* element) { return str(element->getNamespaceURI()); }

std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The certificate and key items that the signer reads from a key file.
struct KeyItems {
  ITEM certificate{};
  ITEM key{};
  KeyItems() {
    EXPECT_EQ(0, readCertDataKeyInfo(keyFile("modern.p12").c_str(), kPassword, &certificate,
                                     &key));
  }
  ~KeyItems() {
    std::free(certificate.data);
    std::free(key.data);
  }
};

TEST(SignerSignature, SignedEnvelopeHasTheWsSecurityStructureAndVerifies) {
  for (const char* key : {"modern.p12", "legacy.p12"}) {
    SCOPED_TRACE(key);
    Signed result = sign(envelope(SAMPLE_BODY), key);
    ASSERT_EQ(0, result.rc);
    Document document = parse_strictly(result.text);
    ASSERT_TRUE(document) << result.text;
    EXPECT_TRUE(verifies(result.text));

    DOMElement* header = single(document.get(), NS_SOAP, "Header");
    ASSERT_NE(header, nullptr);
    auto header_children = children(header);
    ASSERT_EQ(2u, header_children.size());
    EXPECT_EQ("BinarySecurityToken", local_name(header_children[0]));
    EXPECT_EQ("X509Token", attribute(header_children[0], "Id"));
    EXPECT_EQ("Security", local_name(header_children[1]));
    EXPECT_EQ(NS_WSSE, namespace_of(header_children[1]));

    auto security_children = children(header_children[1]);
    ASSERT_EQ(1u, security_children.size());
    DOMElement* signature = security_children[0];
    EXPECT_EQ("Signature", str(signature->getTagName()));  // no prefix
    EXPECT_EQ(NS_DSIG, namespace_of(signature));
    auto parts = children(signature);
    ASSERT_EQ(3u, parts.size());
    EXPECT_EQ("SignedInfo", local_name(parts[0]));
    EXPECT_EQ("SignatureValue", local_name(parts[1]));
    EXPECT_EQ("ds:KeyInfo", str(parts[2]->getTagName()));

    auto signed_info = children(parts[0]);
    ASSERT_EQ(3u, signed_info.size());
    EXPECT_EQ("http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
              attribute(signed_info[0], "Algorithm"));
    EXPECT_EQ(std::string(NS_DSIG) + "rsa-sha1", attribute(signed_info[1], "Algorithm"));
    DOMElement* reference = signed_info[2];
    EXPECT_EQ("#MsgBody", attribute(reference, "URI"));
    EXPECT_FALSE(reference->hasAttribute(X("Id")));
    EXPECT_FALSE(reference->hasAttribute(X("Type")));
    auto reference_parts = children(reference);
    ASSERT_EQ(2u, reference_parts.size());  // DigestMethod, DigestValue: no Transforms
    EXPECT_EQ(std::string(NS_DSIG) + "sha1", attribute(reference_parts[0], "Algorithm"));

    auto key_info = children(parts[2]);
    ASSERT_EQ(1u, key_info.size());
    EXPECT_EQ("SecurityTokenReference", str(key_info[0]->getTagName()));
    EXPECT_EQ(NS_WSSE, namespace_of(key_info[0]));
    auto token_reference = children(key_info[0]);
    ASSERT_EQ(1u, token_reference.size());
    EXPECT_EQ("wsse:Reference", str(token_reference[0]->getTagName()));
    EXPECT_EQ("#X509Token", attribute(token_reference[0], "URI"));

    DOMElement* body = single(document.get(), NS_SOAP, "Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ("MsgBody", attribute(body, "Id"));
    EXPECT_EQ("amount=12.50\ncurrency=EUR\nnote=a & b < c", str(body->getTextContent()));
  }
}

TEST(SignerSignature, OneChangedBodyCharacterFailsAndAChangedKeyInfoStillVerifies) {
  Signed result = sign(envelope(SAMPLE_BODY));
  ASSERT_EQ(0, result.rc);
  ASSERT_TRUE(verifies(result.text));
  std::string changed_body = replace_once(result.text, "amount=12.50", "amount=12.51");
  ASSERT_NE(changed_body, result.text);
  EXPECT_FALSE(verifies(changed_body, result.text));
  std::string changed_key_info = replace_once(result.text, "URI=\"#X509Token\"", "URI=\"#Other\"");
  ASSERT_NE(changed_key_info, result.text);
  EXPECT_TRUE(verifies(changed_key_info));
}

TEST(SignerSignature, TwoSignaturesOfOneEnvelopeAreEqual) {
  Signed first = sign(envelope(SAMPLE_BODY));
  Signed second = sign(envelope(SAMPLE_BODY));
  ASSERT_EQ(0, first.rc);
  EXPECT_EQ(first.text, second.text);
}

// Envelope forms that must all sign and verify.
TEST(SignerSignature, EnvelopeFormsSignAndVerify) {
  const std::string forms[] = {
      // Default namespace, no prefix: the placeholder must stay in no namespace.
      std::string("<Envelope xmlns=\"") + NS_SOAP + "\"><Body><a>x</a></Body></Envelope>",
      // Existing Header content, an empty Body.
      std::string("<s:Envelope xmlns:s=\"") + NS_SOAP +
          "\"><s:Header><h xmlns=\"urn:h\">1</h></s:Header><s:Body/></s:Envelope>",
      // The prefixes the signer declares are already declared differently.
      std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP +
          "\" xmlns:wsse=\"urn:old\" xmlns:ds=\"urn:old\"><soap:Body><p>1</p></soap:Body>"
          "</soap:Envelope>",
      // A default namespace in scope at the Header, from the Envelope or the
      // Header itself: the placeholder must not fall into it.
      std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP +
          "\" xmlns=\"urn:app\"><soap:Body><p>1</p></soap:Body></soap:Envelope>",
      std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP +
          "\"><soap:Header xmlns=\"urn:x\"><h>1</h></soap:Header><soap:Body><p>1</p></soap:Body>"
          "</soap:Envelope>",
      // Non-ASCII text and a declared encoding.
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + envelope("<p>gr\xC3\xBC\xC3\x9F</p>"),
  };
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    Signed result = sign(form);
    ASSERT_EQ(0, result.rc);
    EXPECT_TRUE(parse_strictly(result.text)) << result.text;
    EXPECT_TRUE(verifies(result.text)) << result.text;
  }
}

TEST(SignerSignature, AnEarlierPlaceholderInTheHeaderTakesTheSignature) {
  std::string document = std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP +
                         "\"><soap:Header><PutSigHere/></soap:Header><soap:Body><p>1</p>"
                         "</soap:Body></soap:Envelope>";
  Signed result = sign(document);
  ASSERT_EQ(0, result.rc);
  Document signed_document = parse_strictly(result.text);
  ASSERT_TRUE(signed_document);
  auto header_children = children(single(signed_document.get(), NS_SOAP, "Header"));
  ASSERT_EQ(3u, header_children.size());
  EXPECT_EQ("Signature", local_name(header_children[0]));
  EXPECT_EQ("BinarySecurityToken", local_name(header_children[1]));
  auto security_children = children(header_children[2]);
  ASSERT_EQ(1u, security_children.size());
  EXPECT_EQ("PutSigHere", local_name(security_children[0]));  // the signer's own stays
  EXPECT_TRUE(verifies(result.text));
}

// A placeholder of the caller's inside the Body that comes after the
// signer's own (the Header stands before the Body, or is made there) is
// content like any other: it stays, and the signature covers it.
TEST(SignerSignature, APlaceholderInTheBodyAfterTheSignersOwnStaysAndIsSigned) {
  const std::string headers[] = {"<soap:Header/>", ""};
  for (const std::string& header : headers) {
    SCOPED_TRACE(header.empty() ? "Header made by the signer" : "Header before the Body");
    Signed result = sign(std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP + "\">" + header +
                         "<soap:Body><req/><PutSigHere/></soap:Body></soap:Envelope>");
    ASSERT_EQ(0, result.rc);
    Document signed_document = parse_strictly(result.text);
    ASSERT_TRUE(signed_document);
    auto body_children = children(single(signed_document.get(), NS_SOAP, "Body"));
    ASSERT_EQ(2u, body_children.size());
    EXPECT_EQ("PutSigHere", local_name(body_children[1]));
    EXPECT_TRUE(verifies(result.text)) << result.text;
  }
}

// Failures of the signer's own checks and of the XML library: a code, no
// diagnostic line, and the caller's result pointer left as it was.
TEST(SignerSignature, EnvelopesThatCannotBeSignedGiveTheirCodesWithoutALine) {
  struct Case {
    const char* what;
    std::string document;
    int expected;  // 0: any non-zero code
  };
  const Case cases[] = {
      {"no Body", std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP + "\"/>", 3330},
      {"only Header inside the Body",
       envelope(std::string("<soap:Header xmlns:soap=\"") + NS_SOAP + "\"/>"), 3328},
      // The first placeholder in document order, which the signature would
      // take, is the caller's inside the Body.
      {"placeholder in the Body, Header after it",
       std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP +
           "\"><soap:Body><req/><PutSigHere/></soap:Body><soap:Header/></soap:Envelope>",
       3328},
      {"placeholder in a Body inside the Header",
       std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP +
           "\"><soap:Header><soap:Body><p><PutSigHere/></p></soap:Body></soap:Header>"
           "</soap:Envelope>",
       3328},
      {"Body already holding a Signature",
       envelope(std::string("<Signature xmlns=\"") + NS_DSIG + "\"/>"), 3329},
      {"not well-formed", envelope("<p>1</q>"), 0},
      {"not namespace-well-formed", envelope("<x:p>1</x:p>"), 0},
      {"external entity",
       "<!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + envelope("<p>&x;</p>"), 0},
      {"document type declaration", "<!DOCTYPE e>" + envelope("<p>1</p>"), 0},
      {"empty text", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char* out = reinterpret_cast<char*>(&out);
    testing::internal::CaptureStderr();
    int rc = signDocument(c.document.c_str(), keyFile("modern.p12").c_str(), kPassword, &out);
    std::string lines = testing::internal::GetCapturedStderr();
    if (c.expected != 0)
      EXPECT_EQ(c.expected, rc);
    else
      EXPECT_NE(0, rc);
    EXPECT_EQ("", lines);
    EXPECT_EQ(reinterpret_cast<char*>(&out), out);
  }
}

// The reference "#MsgBody" must lead every verifier to the Body. An envelope
// in which another element carries the same value in an identifier attribute
// (any of its spellings, any namespace) is refused with the kit's line:
// signed, a verifier resolving the value by that element would accept a
// changed Body. Other values on other elements do no harm.
TEST(SignerSignature, AnIdentifierThatAlsoStandsOnAnotherElementIsRefused) {
  const std::string decoys[] = {
      std::string("<soap:Header xmlns:soap=\"") + NS_SOAP +
          "\"><decoy Id=\"MsgBody\"><p>1</p></decoy></soap:Header>",
      "<decoy ID=\"MsgBody\"/>",
      "<decoy id=\"MsgBody\"/>",
      "<decoy xmlns:u=\"urn:utility\" u:Id=\"MsgBody\"/>",
  };
  for (const std::string& decoy : decoys) {
    SCOPED_TRACE(decoy);
    // The decoy before the Body (in the Header) or inside it.
    std::string document =
        decoy.find("Header") != std::string::npos
            ? std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP + "\">" + decoy +
                  "<soap:Body><p>1</p></soap:Body></soap:Envelope>"
            : envelope("<p>1</p>" + decoy);
    char* out = reinterpret_cast<char*>(&out);
    testing::internal::CaptureStderr();
    int rc = signDocument(document.c_str(), keyFile("modern.p12").c_str(), kPassword, &out);
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(R_XML_ERR_AMBIGUOUS_REFERENCE, rc);
    EXPECT_EQ(reinterpret_cast<char*>(&out), out);
    EXPECT_NE(std::string::npos, lines.find(":Doc_AddSignature:")) << lines;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), '\n')) << lines;
  }

  // Another value: signed over the Body, which xmlsec1 holds to it.
  Signed result = sign(envelope("<p>amount=1</p><decoy Id=\"MsgBody2\"/>"));
  ASSERT_EQ(0, result.rc);
  EXPECT_TRUE(verifies(result.text));
  EXPECT_FALSE(verifies(replace_once(result.text, "amount=1", "amount=9"), result.text));
}

std::string nested(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "<a>";
  text += "x";
  for (size_t i = 0; i < levels; ++i) text += "</a>";
  return text;
}

// The envelope counts two levels (Envelope, Body): 256 in all still sign and
// verify; one more, or a hundred thousand more, is refused as an invalid
// document, quickly and without a diagnostic line, instead of overflowing
// the stack of the serialiser or canonicalisation.
TEST(SignerSignature, NestingDeeperThan256LevelsIsRefused) {
  Signed deepest = sign(envelope(nested(254)));
  ASSERT_EQ(0, deepest.rc);
  EXPECT_TRUE(verifies(deepest.text));
  for (size_t levels : {255u, 100000u}) {
    SCOPED_TRACE(levels);
    testing::internal::CaptureStderr();
    Signed refused = sign(envelope(nested(levels)));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(2920, refused.rc);
    EXPECT_EQ("", refused.text);
  }
}

// Whatever encoding the envelope declares, the signed envelope is UTF-8 with
// a declaration that says so.
TEST(SignerSignature, SignedEnvelopeIsUtf8WhateverEncodingItDeclares) {
  const struct {
    const char* encoding;
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"ISO-8859-1", "caf\xE9 \xA3", "caf\xC3\xA9 \xC2\xA3"},
      {"windows-1252", "\x80 caf\xE9", "\xE2\x82\xAC caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    Signed result = sign(std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>" +
                         envelope(std::string("<note>") + c.bytes + "</note>"));
    ASSERT_EQ(0, result.rc);
    EXPECT_EQ(0u, result.text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0)) << result.text;
    EXPECT_NE(std::string::npos, result.text.find(std::string("<note>") + c.utf8 + "</note>"));
    EXPECT_TRUE(verifies(result.text));
  }
}

TEST(SignerSignature, AKeyItemThatIsNotAnRsaPrivateKeyInfoGivesTheSetKeyInfoLine) {
  KeyItems items;
  ScratchDir dir;
  ASSERT_EQ(0, std::system(("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
                            "-outform DER -out '" + dir.file("ec.der") + "' 2>/dev/null")
                               .c_str()));
  std::ifstream ec_file(dir.file("ec.der"), std::ios::binary);
  std::string ec_key((std::istreambuf_iterator<char>(ec_file)), std::istreambuf_iterator<char>());
  std::string garbage = "not a key";
  for (std::string* key_bytes : {&ec_key, &garbage}) {
    ITEM key = {reinterpret_cast<unsigned char*>(&(*key_bytes)[0]),
                static_cast<unsigned int>(key_bytes->size())};
    char* out = nullptr;
    testing::internal::CaptureStderr();
    int rc = signDocumentBuf(envelope(SAMPLE_BODY).c_str(), &items.certificate, &key, &out);
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(0, rc);
    EXPECT_EQ(nullptr, out);
    EXPECT_NE(std::string::npos, lines.find(":B_SetKeyInfo:")) << lines;
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), '\n')) << lines;
  }
}

// The kit itself: placement and reference resolution.
class XmlSignatureKit : public ::testing::Test {
 protected:
  void SetUp() override {
    static const R_XMLP_ENTRY_POINTS plugin = {R_XMLP_InitApacheDOM, R_XMLP_TerminateApacheDOM};
    static const SERVICE_PROVIDER crypto[] = {
        {CERTKIT_SERVICE_CRYPTO, "crypto", S_InitializeDefaultCSP}};
    void* parameters[] = {nullptr};
    ASSERT_EQ(0, R_XML_Ctx_Create(&context_));
    ASSERT_EQ(0, R_XML_Ctx_SetProperty(context_, R_XML_CTX_PROP_PARSER, 0, &plugin));
    ASSERT_EQ(0, C_InitializeCertC(crypto, parameters, 1, &certificates_));
    ASSERT_EQ(0, R_XML_Ctx_SetProperty(context_, R_XML_CTX_PROP_CERTC_CTX, 0, certificates_));
    ASSERT_EQ(0, B_CreateKeyObject(&key_));
    ASSERT_EQ(0, B_SetKeyInfo(key_, KI_PKCS_RSAPrivateBER, &items_.key));
  }
  void TearDown() override {
    B_DestroyKeyObject(&key_);
    C_FinalizeCertC(&certificates_);
    R_XML_Ctx_Destroy(&context_);
  }

  // Signs `text` with one reference to `uri`, the signature replacing the
  // placeholder number `index`; the kit's code and its output.
  int sign_with_kit(const std::string& text, const char* uri, unsigned int index,
                    std::string* output) {
    R_XML_DOC document = nullptr;
    R_XML_SIG signature = nullptr;
    LIST_OBJ references = nullptr;
    EXPECT_EQ(0, R_XML_Doc_Create(context_, &document));
    ITEM input = {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                  static_cast<unsigned int>(text.size())};
    EXPECT_EQ(0, R_XML_Doc_ReadBuffer(document, &input));
    EXPECT_EQ(0, R_XML_Sig_Create(context_, &signature));
    ITEM name = {reinterpret_cast<unsigned char*>(const_cast<char*>("PutSigHere")), 10};
    EXPECT_EQ(0, R_XML_Sig_SetSignatureLocation(signature, &name, index, 1));
    EXPECT_EQ(0, C_CreateListObject(&references));
    R_XML_REF reference = {};
    reference.uri = {reinterpret_cast<unsigned char*>(const_cast<char*>(uri)),
                     static_cast<unsigned int>(std::strlen(uri))};
    EXPECT_EQ(0, R_XML_RefList_AddRef(references, &reference));
    EXPECT_EQ(0, R_XML_Sig_SetRefList(signature, references));
    C_DestroyListObject(&references);
    int rc = R_XML_Doc_AddSignature(document, signature, key_, nullptr);
    unsigned int length = 0;
    if (rc == 0 && R_XML_Doc_WriteToBuffer(document, nullptr, 0, &length) == 0) {
      output->assign(length, '\0');
      EXPECT_EQ(0, R_XML_Doc_WriteToBuffer(document, reinterpret_cast<unsigned char*>(&(*output)[0]),
                                           length, &length));
    }
    R_XML_Sig_Destroy(&signature);
    R_XML_Doc_Destroy(&document);
    return rc;
  }

  KeyItems items_;
  R_XML_CTX context_ = nullptr;
  CERTC_CTX certificates_ = nullptr;
  B_KEY_OBJ key_ = nullptr;
};

TEST_F(XmlSignatureKit, PlaceholderIsTheNthElementOfThatNameInNoNamespace) {
  const std::string text =
      "<r><x:PutSigHere xmlns:x=\"urn:x\"/><a><PutSigHere n=\"0\"/></a><PutSigHere n=\"1\"/>"
      "<b Id=\"target\">data</b></r>";
  std::string output;
  ASSERT_EQ(0, sign_with_kit(text, "#target", 1, &output));
  Document document = parse_strictly(output);
  ASSERT_TRUE(document);
  auto top = children(document->getDocumentElement());
  ASSERT_EQ(4u, top.size());
  EXPECT_EQ("PutSigHere", local_name(top[0]));  // namespaced: not a placeholder
  EXPECT_EQ("0", attribute(children(top[1])[0], "n"));
  EXPECT_EQ("Signature", local_name(top[2]));  // in the place of n="1"
  EXPECT_EQ("b", local_name(top[3]));

  EXPECT_EQ(R_XML_ERR_NO_PLACEHOLDER, sign_with_kit(text, "#target", 2, &output));
  EXPECT_EQ(R_XML_ERR_NO_PLACEHOLDER,
            sign_with_kit("<r xmlns=\"urn:r\"><PutSigHere/><b Id=\"t\"/></r>", "#t", 0, &output));
}

TEST_F(XmlSignatureKit, ReferencesResolveByIdAttributesOfThreeSpellings) {
  std::string output;
  for (const char* attribute_name : {"ID", "Id", "id"}) {
    SCOPED_TRACE(attribute_name);
    std::string text = std::string("<r><PutSigHere/><b ") + attribute_name + "=\"t\">d</b></r>";
    EXPECT_EQ(0, sign_with_kit(text, "#t", 0, &output));
  }
  EXPECT_EQ(R_XML_ERR_REFERENCE, sign_with_kit("<r><PutSigHere/><b ref=\"t\"/></r>", "#t", 0,
                                               &output));
  // One value on two elements, whatever the spellings: no target is chosen.
  EXPECT_EQ(R_XML_ERR_AMBIGUOUS_REFERENCE,
            sign_with_kit("<r><PutSigHere/><a id=\"t\"/><b Id=\"t\"/></r>", "#t", 0, &output));
  // Two spellings on one element still name that element only.
  EXPECT_EQ(0, sign_with_kit("<r><PutSigHere/><b Id=\"t\" ID=\"t\"/></r>", "#t", 0, &output));
}

}  // namespace
