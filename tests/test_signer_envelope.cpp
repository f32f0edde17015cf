// WS-Security header preparation: parsing the envelope, adding the token and
// the Security element, and serialising.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "signer_test_support.h"
#include "wssecurity_document.h"

using namespace signertest;
using xercesc::DOMElement;

namespace {

// A certificate item over test bytes.
struct Certificate {
  std::vector<unsigned char> bytes;
  ITEM item;
  explicit Certificate(size_t size) : bytes(size) {
    // The cast wraps i*7+1 modulo 256. For i=37 that gives 260, which becomes 4, so the bytes vary
    // across the whole range.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    // item points into bytes, so it is valid only while this object lives and bytes is not
    // resized.
    item = {bytes.data(), static_cast<unsigned int>(size)};
  }
};

Document parsed(const std::string& text) {
  xercesc::DOMDocument* document = nullptr;
  // The Document wraps whatever the parser left, null on failure, and the text is printed with the
  // failing code.
  EXPECT_EQ(0, parseDocument(text.c_str(), &document)) << text;
  return Document(document);
}

std::string serialised(xercesc::DOMDocument* document) {
  char* text = nullptr;
  EXPECT_EQ(0, createCharBuffer(document, &text));
  // A null buffer becomes an empty string, and the copy is made before the buffer is freed.
  std::string result = text != nullptr ? text : "";
  std::free(text);
  return result;
}

// Prepares the text and re-parses the serialised result strictly.
Document prepared(const std::string& text) {
  Certificate certificate(100);
  Document document = parsed(text);
  // Returns an empty Document when parsing failed, so the caller's ASSERT_TRUE stops the case.
  if (!document) return nullptr;
  EXPECT_EQ(0, prepareForSigning(document.get(), &certificate.item));
  std::string output = serialised(document.get());
  // A strict re-parse proves the serialised output is well formed with its namespaces bound.
  Document reparsed = parse_strictly(output);
  EXPECT_TRUE(reparsed) << output;
  return reparsed;
}

std::vector<std::string> names(const std::vector<DOMElement*>& elements) {
  std::vector<std::string> result;
  // Tag names keep their prefixes, so "soap:Header" and "Header" differ.
  for (const DOMElement* element : elements) result.push_back(str(element->getTagName()));
  return result;
}

std::string soap(const std::string& inner) {
  return std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP + "\">" + inner + "</soap:Envelope>";
}

TEST(SignerEnvelope, RequestEnvelopeGainsHeaderTokenSecurityAndBodyId) {
  Document document = prepared(soap("<soap:Body/>"));
  ASSERT_TRUE(document);
  DOMElement* envelope_element = document->getDocumentElement();
  // The new Header goes before the Body, and the Body stays the last child.
  EXPECT_EQ((std::vector<std::string>{"soap:Header", "soap:Body"}),
            names(children(envelope_element)));
  EXPECT_EQ(NS_WSSE, str(envelope_element->getAttribute(X("xmlns:wsse"))));
  EXPECT_EQ(NS_DSIG, str(envelope_element->getAttribute(X("xmlns:ds"))));

  DOMElement* header = children(envelope_element)[0];
  EXPECT_EQ(NS_SOAP, str(header->getNamespaceURI()));
  auto header_children = children(header);
  ASSERT_EQ((std::vector<std::string>{"wsse:BinarySecurityToken", "wsse:Security"}),
            names(header_children));
  DOMElement* token = header_children[0];
  EXPECT_EQ(NS_WSSE, str(token->getNamespaceURI()));
  EXPECT_EQ("wsse:Base64Binary", str(token->getAttribute(X("EncodingType"))));
  EXPECT_EQ("X509Token", str(token->getAttribute(X("Id"))));
  EXPECT_EQ("wsse:X509v3", str(token->getAttribute(X("ValueType"))));
  // The declarations on the Envelope are the only ones.
  EXPECT_FALSE(token->hasAttribute(X("xmlns:wsse")));
  EXPECT_FALSE(header_children[1]->hasAttribute(X("xmlns:wsse")));

  auto security_children = children(header_children[1]);
  ASSERT_EQ(1u, security_children.size());
  // The placeholder has no namespace and no content.
  EXPECT_EQ("PutSigHere", str(security_children[0]->getTagName()));
  EXPECT_EQ(nullptr, security_children[0]->getNamespaceURI());
  EXPECT_EQ(nullptr, security_children[0]->getFirstChild());

  DOMElement* body = children(envelope_element)[1];
  EXPECT_EQ("MsgBody", str(body->getAttribute(X("Id"))));
  // Only the Id is added; the Body's content is left as it was.
  EXPECT_EQ(nullptr, body->getFirstChild());
}

// Where the token and the Security element go, by the Headers the envelope has.
TEST(SignerEnvelope, HeaderIsFoundOrInserted) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> envelope_children;
    const char* receiving_parent;  // tag name of the token's parent
    std::vector<std::string> receiving_children;
  };
  // The token always comes before the Security element.
  const std::vector<std::string> ADDED = {"wsse:BinarySecurityToken", "wsse:Security"};
  // With one Header the pair is appended after its children. With two Headers a third one is
  // inserted and takes only the pair. With a default namespace the new Header is unprefixed like
  // its siblings.
  const Case cases[] = {
      {"one Header with children", soap("<soap:Header><a/></soap:Header><soap:Body/>"),
       {"soap:Header", "soap:Body"}, "soap:Header", {"a", ADDED[0], ADDED[1]}},
      {"two Headers", soap("<soap:Header/><soap:Header/><soap:Body/>"),
       {"soap:Header", "soap:Header", "soap:Header", "soap:Body"}, "soap:Header", ADDED},
      {"default namespace",
       std::string("<Envelope xmlns=\"") + NS_SOAP + "\"><Body/></Envelope>",
       {"Header", "Body"}, "Header", ADDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document document = prepared(c.text);
    ASSERT_TRUE(document);
    EXPECT_EQ(c.envelope_children, names(children(document->getDocumentElement())));
    // single finds the one token however deep it sits, so its parent shows which Header received
    // it.
    DOMElement* token = single(document.get(), NS_WSSE, "BinarySecurityToken");
    ASSERT_NE(token, nullptr);
    auto* parent = static_cast<DOMElement*>(token->getParentNode());
    EXPECT_EQ(c.receiving_parent, str(parent->getTagName()));
    EXPECT_EQ(c.receiving_children, names(children(parent)));
  }
}

TEST(SignerEnvelope, ExistingIdAndPrefixDeclarationsAreOverwritten) {
  Document document = prepared(
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:wsse=\"urn:old\" xmlns:ds=\"urn:old\"><soap:Body Id=\"old\"/></soap:Envelope>");
  ASSERT_TRUE(document);
  DOMElement* envelope_element = document->getDocumentElement();
  EXPECT_EQ(NS_WSSE, str(envelope_element->getAttribute(X("xmlns:wsse"))));
  EXPECT_EQ(NS_DSIG, str(envelope_element->getAttribute(X("xmlns:ds"))));
  // The Body's old Id "old" is replaced, and so are the wsse and ds prefixes bound to "urn:old".
  EXPECT_EQ("MsgBody", str(single(document.get(), NS_SOAP, "Body")->getAttribute(X("Id"))));
}

TEST(SignerEnvelope, APreparedEnvelopeIsPreparedAgain) {
  Certificate certificate(100);
  Document document = parsed(soap("<soap:Body/>"));
  ASSERT_EQ(0, prepareForSigning(document.get(), &certificate.item));
  ASSERT_EQ(0, prepareForSigning(document.get(), &certificate.item));
  Document reparsed = parse_strictly(serialised(document.get()));
  ASSERT_TRUE(reparsed);
  // No check stops a second run, so a second token and Security pair follow the first in the same
  // Header.
  EXPECT_EQ((std::vector<std::string>{"wsse:BinarySecurityToken", "wsse:Security",
                                      "wsse:BinarySecurityToken", "wsse:Security"}),
            names(children(single(reparsed.get(), NS_SOAP, "Header"))));
}

TEST(SignerEnvelope, EnvelopesThatCannotBePreparedAreLeftUnchanged) {
  struct Case {
    const char* what;
    std::string text;
    int expected;  // 0: any non-zero code
  };
  // 3335, 3330 and 3328 are the codes whose table texts say Envelope, Body and Header not found. A
  // Header only inside the Body counts as none, even when nested deeper.
  const Case cases[] = {
      {"Envelope in another namespace", "<soap:Envelope xmlns:soap=\"urn:other\"><soap:Body/>"
                                        "</soap:Envelope>", 3335},
      {"two Envelopes", soap("<soap:Body>" + soap("<soap:Body/>") + "</soap:Body>"), 3335},
      {"neither Envelope nor Body", "<a/>", 3335},
      {"no Body", soap("<soap:Header/>"), 3330},
      {"two Bodies", soap("<soap:Body/><soap:Body/>"), 3330},
      {"Body not a child of the Envelope", soap("<x><soap:Body/></x>"), 0},
      // The signature would stand inside what it signs.
      {"only Header inside the Body", soap("<soap:Body><soap:Header/></soap:Body>"), 3328},
      {"only Header deep inside the Body", soap("<soap:Body><p><soap:Header/></p></soap:Body>"),
       3328},
  };
  Certificate certificate(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document document = parsed(c.text);
    ASSERT_TRUE(document);
    std::string before = serialised(document.get());
    int rc = prepareForSigning(document.get(), &certificate.item);
    if (c.expected != 0) {
      EXPECT_EQ(c.expected, rc);
      // A failing case leaves the serialised text identical, so these checks run before anything
      // is changed.
      EXPECT_EQ(before, serialised(document.get()));
    } else {
      EXPECT_NE(0, rc);
    }
  }
}

// The token text: Base64 in lines of 64 characters, each ending CR LF.
TEST(SignerEnvelope, TokenTextIsBase64InLinesEndingCrLf) {
  struct Case {
    size_t size;
    std::vector<size_t> line_lengths;
    bool padded;
  };
  // 48 bytes encode to exactly 64 characters with no padding. 49 bytes give 64 characters plus 4
  // ending in "==". 1 byte gives 4 with "==". 96 bytes give two full lines of 64.
  const Case cases[] = {{48, {64}, false}, {49, {64, 4}, true}, {1, {4}, true}, {96, {64, 64}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Certificate certificate(c.size);
    Document document = parsed(soap("<soap:Body/>"));
    ASSERT_EQ(0, prepareForSigning(document.get(), &certificate.item));
    std::string text =
        str(single(document.get(), NS_WSSE, "BinarySecurityToken")->getTextContent());
    std::vector<size_t> lengths;
    size_t start = 0;
    // Splits at each CR LF and records each line's length. No CR, LF or space may appear within a
    // line.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lengths.push_back(end - start);
      EXPECT_EQ(std::string::npos, text.substr(start, end - start).find_first_of("\r\n "));
    }
    // start equals the size only when the last CR LF ends the text.
    EXPECT_EQ(text.size(), start);  // ends with CR LF, nothing after it
    EXPECT_EQ(c.line_lengths, lengths);
    if (c.padded)
      EXPECT_EQ(text.size() - 4, text.find("==\r\n"));
    else
      EXPECT_EQ(std::string::npos, text.find('='));
  }
}

TEST(SignerEnvelope, ParsingRefusesWhatIsNotAWellFormedDocument) {
  // Empty input, an unclosed or mismatched tag, an unbound prefix, a duplicate attribute, and both
  // an external and an internal entity are all refused. A refusal leaves the document pointer
  // null.
  const char* texts[] = {
      "",
      "<a>",
      "<a></b>",
      "<x:a/>",
      "<a x=\"1\" x=\"2\"/>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    xercesc::DOMDocument* document = nullptr;
    EXPECT_NE(0, parseDocument(text, &document));
    EXPECT_EQ(nullptr, document);
  }
}

TEST(SignerEnvelope, SerialisationKeepsEverythingAfterTheDocumentElement) {
  // The é is two UTF-8 bytes. Output must start with the XML declaration, keep those bytes, and
  // end with the comment that follows the root.
  Document document = parsed(soap("<soap:Body>caf\xC3\xA9</soap:Body>") + "<!-- after -->");
  std::string text = serialised(document.get());
  EXPECT_EQ(0u, text.find("<?xml"));
  EXPECT_NE(std::string::npos, text.find("caf\xC3\xA9"));
  EXPECT_EQ(text.size() - std::strlen("<!-- after -->"), text.rfind("<!-- after -->"));
}

}  // namespace
