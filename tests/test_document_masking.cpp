// Masking of request and reply documents before they are logged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "masking.h"
#include "xml_helpers.h"
#include "xml_test_support.h"

using xercesc::DOMDocument;
using xercesc::DOMNode;

namespace {

using xmltest::Document;

Document parse(const std::string& text) {
  DOMDocument* document = nullptr;
  char* error = nullptr;
  char error_allocated = 0;
  tarv_parse_xml(text.c_str(), &document, &error, &error_allocated);
  EXPECT_EQ(error, nullptr) << error;
  if (error != nullptr && error_allocated) free(error);
  return Document(document);
}

std::string utf8(const XMLCh* text) {
  char* converted = nullptr;
  if (tarv_xmlstring_to_utf8(text, &converted) != 0) return "(unconvertible)";
  std::string result(converted);
  free(converted);
  return result;
}

// Every node value below node that a masking could touch or must not touch
// (texts, CDATA sections, comments, processing instructions as "target
// data", attributes), in document order, as UTF-8.
void collect_values(const DOMNode* node, std::vector<std::string>* values) {
  switch (node->getNodeType()) {
    case DOMNode::TEXT_NODE:
    case DOMNode::CDATA_SECTION_NODE:
    case DOMNode::COMMENT_NODE:
      values->push_back(utf8(node->getNodeValue()));
      return;
    case DOMNode::PROCESSING_INSTRUCTION_NODE:
      values->push_back(utf8(node->getNodeName()) + " " + utf8(node->getNodeValue()));
      return;
    case DOMNode::ELEMENT_NODE: {
      const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
      for (XMLSize_t i = 0; i < attributes->getLength(); ++i)
        values->push_back(utf8(attributes->item(i)->getNodeValue()));
      break;
    }
    default:
      break;
  }
  for (const DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling())
    collect_values(child, values);
}

// The transaction's namespace in these tests.
const XMLCh kNamespace[] = u"urn:example:transaction";

std::vector<std::string> masked_values(SafeFields::MessageType type, const std::string& xml) {
  Document document = parse(xml);
  if (!document) return {};
  tarv_mask_sensitive_data(type, kNamespace, document.get(), nullptr);
  std::vector<std::string> values;
  collect_values(document.get(), &values);
  return values;
}

const char kRequest[] =
    "<requestMessage xmlns='urn:example:transaction'>"
    "<merchantID>shopWithALongName</merchantID>"
    "<merchantReferenceCode>order-2024-000123</merchantReferenceCode>"
    "<decision>ACCEPT</decision>"
    "<paymentCard> \t&#13;\n<cardNumber>4111111111111111</cardNumber>"
    "<securityCode>123</securityCode><trackData>;4111111111111111=2512?</trackData></paymentCard>"
    "<billingAddress><city>Springfield</city><streetLine1>12 Main Road</streetLine1>"
    "</billingAddress>"
    "<item kind='4111111111111111'><unitPrice>10.00</unitPrice><productCode>SKU-1</productCode>"
    "</item>"
    "<item><unitPrice>20.00</unitPrice></item>"
    "<!--4111111111111111--><?note 4111111111111111?>"
    "<comments><![CDATA[confidential remark]]></comments>"
    "<empty/>"
    "</requestMessage>";

TEST(DocumentMasking, MasksEveryTextTheTableDoesNotList) {
  std::vector<std::string> expected = {
      "urn:example:transaction",    // the transaction's namespace stays
      "shopWithALongName",          // requestMessage: merchantID
      "order-2024-000123",          // requestMessage: merchantReferenceCode
      "xxxxxx",                     // decision is a reply field
      " \t\r\n",                    // white space stays
      "4111xxxxxxxx1111",           // paymentCard_cardNumber
      "xxx",                        // paymentCard_securityCode
      "xxxxxxxxxxxxxxxxxxxxxxx",    // paymentCard_trackData: masked whole
      "Springfield",                // billingAddress_city
      "12xxxxxxxxad",               // billingAddress_streetLine1
      "4111xxxxxxxx1111",           // item_kind: an unlisted attribute
      "10.00",                      // item_unitPrice
      "SKU-1",                      // item_productCode
      "20.00",                      // a second item: the same paths
      "xxxxxxxxxxxxxxxx",           // comments are no field: masked whole
      "xxxx xxxxxxxxxxxxxxxx",      // as are processing instructions
      "confxxxxxxxxxxxmark",        // a CDATA section is masked like text
  };
  EXPECT_EQ(masked_values(SafeFields::REQUEST, kRequest), expected);
}

TEST(DocumentMasking, LooksRepliesUpInTheReplyGroups) {
  const char reply[] =
      "<replyMessage>"
      "<requestId>7001234567890123456789</requestId><decision>ACCEPT</decision>"
      "<reasonCode>100</reasonCode><merchantID>shopWithALongName</merchantID>"
      "<authorizeCardResult><reasonCode>100</reasonCode><authorizationCode>831000"
      "</authorizationCode><approvalToken>tok-abcdefgh-1234</approvalToken></authorizeCardResult>"
      "<decisionDetails><riskScore><value>42</value></riskScore>"
      "<reviewProfile><rule><evaluation><outcome>REVIEW</outcome></evaluation></rule>"
      "</reviewProfile></decisionDetails>"
      "</replyMessage>";
  std::vector<std::string> as_reply = {
      "7001234567890123456789", "ACCEPT", "100",
      "shopxxxxxxxxxName",      // merchantID is a request field
      "100", "831000",
      "tok-xxxxxxxxx1234",      // not listed
      "42", "REVIEW"};          // multi-level names of the decision section
  EXPECT_EQ(masked_values(SafeFields::REPLY, reply), as_reply);

  // The same document as a request: the top-level fields change group.
  std::vector<std::string> as_request = masked_values(SafeFields::REQUEST, reply);
  ASSERT_EQ(as_request.size(), as_reply.size());
  EXPECT_EQ(as_request[1], "xxxxxx");
  EXPECT_EQ(as_request[3], "shopWithALongName");
}

// The path of an element is "UNSAFE" once it would pass 128 characters, the
// separator counted even where the path would start afresh. The name tells:
// under its own path a name holding "trackData" masks its value whole, under
// "UNSAFE" the first and last four bytes stay.
TEST(DocumentMasking, PathsLongerThanTheLimitBecomeUnsafe) {
  auto value_under = [](size_t name_length) {
    std::string name = "trackData" + std::string(name_length - 9, 'a');
    std::vector<std::string> values = masked_values(
        SafeFields::REQUEST,
        "<requestMessage><" + name + ">abcdefghijklmnopqrst</" + name + "></requestMessage>");
    return values.empty() ? std::string("(none)") : values[0];
  };
  EXPECT_EQ(value_under(113), "xxxxxxxxxxxxxxxxxxxx");
  EXPECT_EQ(value_under(114), "abcdxxxxxxxxxxxxqrst");
}

// A value whose path holds "password" or "passwd" in any case, the element's
// own name or an ancestor's, is masked whole; also once the path is cut
// short for its length.
TEST(DocumentMasking, PasswordsAreMaskedWhole) {
  const std::string long_name(120, 'a');
  const struct {
    const char* name;
    std::string content;
    std::string masked;
  } cases[] = {
      {"element", "<password>abcdefghijklmnopqrst</password>", std::string(20, 'x')},
      {"any case", "<keyPASSWD>abcdefghijklmnopqrst</keyPASSWD>", std::string(20, 'x')},
      {"attribute", "<merchant passwordHint='abcdefghijklmnopqrst'/>", std::string(20, 'x')},
      {"ancestor", "<proxyPassword><value>abcdefghijklmnopqrst</value></proxyPassword>",
       std::string(20, 'x')},
      {"ancestor beyond the length limit",
       "<password><" + long_name + ">abcdefghijklmnopqrst</" + long_name + "></password>",
       std::string(20, 'x')},
      {"own name beyond the length limit",
       "<a" + long_name + "><password>abcdefghijklmnopqrst</password></a" + long_name + ">",
       std::string(20, 'x')},
      {"no password", "<pass><word>abcdefghijklmnopqrst</word></pass>", "abcdxxxxxxxxxxxxqrst"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> values =
        masked_values(SafeFields::REQUEST, "<requestMessage>" + c.content + "</requestMessage>");
    EXPECT_EQ(values, std::vector<std::string>{c.masked}) << c.name;
  }
}

// An element bearing a message's name inside a message is no message of the
// transaction: its texts and attributes are masked whole, not as fields.
TEST(DocumentMasking, MessageNamesInsideTheMessageAreMaskedWhole) {
  for (const char* name : {"nvpRequest", "nvpReply", "requestMessage", "replyMessage"}) {
    const std::string inside = std::string("<") + name + " kind='abcdefghijklmnop'>merchantID=" +
                               "abcdefghijklmnopqrst<merchantID>abcdefghijklmnopqrst</merchantID>" +
                               "</" + name + ">";
    std::vector<std::string> expected = {"shopWithALongName", std::string(16, 'x'),
                                         std::string(31, 'x'), std::string(20, 'x')};
    EXPECT_EQ(masked_values(SafeFields::REQUEST,
                            "<requestMessage><merchantID>shopWithALongName</merchantID><card>" +
                                inside + "</card></requestMessage>"),
              expected)
        << name;
  }
  // The document element is the message itself, whatever its name.
  EXPECT_EQ(
      masked_values(SafeFields::REPLY, "<replyMessage><decision>ACCEPT</decision></replyMessage>"),
      std::vector<std::string>{"ACCEPT"});
}

TEST(DocumentMasking, DeepPathsStayMasked) {
  std::string open, close;
  for (int i = 0; i < 40; ++i) {
    open += "<item><unitPrice>";
    close = "</unitPrice></item>" + close;
  }
  std::vector<std::string> values =
      masked_values(SafeFields::REQUEST, "<requestMessage>" + open + "1234567890" + close +
                                             "</requestMessage>");
  EXPECT_EQ(values, std::vector<std::string>{"12xxxxxx90"});
}

struct NonAsciiCase {
  const char* text;
  const char* masked;
};

TEST(DocumentMasking, MasksNonAsciiTextsByteByByte) {
  const NonAsciiCase cases[] = {
      // 20 bytes, the first character of two: a kept byte outside ASCII.
      {"\xC3\xA9" "bcdefghijklmnopqrs", "MASKED"},
      // 20 bytes, a two-byte character cut at the edge of the kept bytes.
      {"abc\xC3\xA9" "fghijklmnopqrst", "MASKED"},
      // 20 bytes, every non-ASCII character in the masked middle.
      {"abcd\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9wxyz", "abcdxxxxxxxxxxxxwxyz"},
      // At most nine bytes: x alone.
      {"\xC3\xA9\xC3\xA9\xE2\x82\xAC", "xxxxxxx"},
  };
  for (const NonAsciiCase& c : cases) {
    std::string xml = std::string("<requestMessage><remark>") + c.text + "</remark></requestMessage>";
    EXPECT_EQ(masked_values(SafeFields::REQUEST, xml), std::vector<std::string>{c.masked}) << c.text;
  }
}

// Attribute values are fields below their element, masked by the value rule
// unless listed; comments and processing instructions are no field's value
// and are masked whole; a namespace address that the protocol does not use
// is masked by the value rule.
TEST(DocumentMasking, AttributesCommentsAndInstructionsAreMasked) {
  const char request[] =
      "<requestMessage xmlns='urn:example:transaction' xmlns:p='urn:example:p'"
      " merchantID='shopWithALongName'>"
      "<card cvNumber='123' p:holder='Fairweather'><!-- 4111111111111111 --></card>"
      "<item unitPrice='10.00' kind='gift'/>"
      "<?trace 4111111111111111?>"
      "</requestMessage>";
  // Attributes come in the DOM's own order, so the values are compared as sets.
  const std::multiset<std::string> expected = {
      "urn:example:transaction", "urxxxxxxxxx:p",  // namespace declarations
      "shopWithALongName",                         // merchantID is listed
      "xxx", "Faxxxxxxxer",                        // card_cvNumber, card_holder
      std::string(18, 'x'),                        // the comment
      "10.00", "xxxx",                             // item_unitPrice is listed
      "xxxxx " + std::string(16, 'x'),             // the processing instruction
  };
  const std::vector<std::string> masked = masked_values(SafeFields::REQUEST, request);
  EXPECT_EQ(std::multiset<std::string>(masked.begin(), masked.end()), expected);
}

// The names in markup: a processing instruction's target is masked with it,
// a byte for a byte (an x target is always legal, never "xml"); a namespace
// address is masked unless the protocol uses it, as the texts beside it: by
// the value rule in the request, whole inside a nested element of a
// message's name, where a node declared in the one and used in the other is
// declared again, masked by the rule of its place. The serialised copy
// declares no address of the nodes in the clear, and still parses.
TEST(DocumentMasking, MarkupNamesAreMaskedAndTheCopyStaysWellFormed) {
  const std::string card = "4111111111111111";
  const std::string echo = "urn:echo:" + card + ";cvv=737";
  const std::string echo_whole = "\"" + std::string(echo.size(), 'x') + "\"";
  const std::string password = "urn:pw:pwd=hunter2";
  const struct {
    const char* name;
    std::string content;  // inside the requestMessage
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {"instruction", "<?cvv737x hidden?>", {"<?xxxxxxx xxxxxx?>"}, {"cvv", "hidden"}},
      {"card number as target", "<?pi" + card + " " + card + "?>",
       {"<?" + std::string(18, 'x') + " " + std::string(16, 'x') + "?>"}, {"4111"}},
      {"target of several bytes", "<?p\xC3\xA9 1?>", {"<?xxx x?>"}, {"p\xC3\xA9"}},
      {"target beginning with xml", "<?xml-stylesheet href='a.xsl'?>",
       {"<?" + std::string(14, 'x') + " "}, {"stylesheet", "a.xsl"}},
      {"prefixed namespace and its nodes",
       "<card xmlns:n='urn:pan:" + card + "'><n:number n:kind='a'>1</n:number></card>",
       {"<card xmlns:n=\"urn:xxxxxxxxxxxxxxxx1111\"><n:number n:kind=\"x\">"}, {card}},
      {"default namespace of a child", "<d xmlns='urn:" + card + "'><e/></d>",
       {"<d xmlns=\"urn:xxxxxxxxxxxx1111\"><e/></d>"}, {card}},
      {"addresses in the request",
       "<card xmlns:n='" + echo + "'><n:a/><note xmlns='" + password + "'/></card>",
       {"<card xmlns:n=\"urn:xxxxxxxxxxxxxxxxxxxxxxxxx=737\"><n:a/>",
        "<note xmlns=\"urn:xxxxxxxxxxter2\"/>"},
       {card, "hunter"}},
      {"addresses inside a nested message element",
       "<nvpRequest xmlns:q='" + echo + "' xmlns:p='" + password + "'><q:a q:b='1'/></nvpRequest>",
       {"xmlns:q=" + echo_whole, "xmlns:p=\"" + std::string(password.size(), 'x') + "\"",
        "<q:a q:b=\"x\"/>"},
       {"4111", "737", "ter2"}},
      {"declared in the request, used inside a nested message element",
       "<card xmlns:n='" + echo + "'><n:a>1</n:a><replyMessage><n:b/></replyMessage></card>",
       {"<card xmlns:n=\"urn:xxxxxxxxxxxxxxxxxxxxxxxxx=737\"><n:a>x</n:a>"
        "<replyMessage><n:b xmlns:n=" + echo_whole + "/></replyMessage>"},
       {card}},
      {"short addresses that mask alike",
       "<e xmlns:a='urn:a1' xmlns:b='urn:b2' a:k='1' b:k='2'/>", {"xmlns:a=\"xxxxxx\""},
       {"urn:a1", "urn:b2"}},
      {"the protocol's namespaces",
       "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'"
       " xmlns:wsse='http://schemas.xmlsoap.org/ws/2002/04/secext'"
       " xmlns:wsu='http://schemas.xmlsoap.org/ws/2002/07/utility'"
       " xmlns:ds='http://www.w3.org/2000/09/xmldsig#'"
       " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='true'/>",
       {"xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"",
        "xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2002/04/secext\"",
        "xmlns:wsu=\"http://schemas.xmlsoap.org/ws/2002/07/utility\"",
        "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"",
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"", "xsi:nil=\"xxxx\""},
       {}},
  };
  for (const auto& c : cases) {
    Document document = parse("<?top " + card + "?>" +
                              "<requestMessage xmlns='urn:example:transaction'>" + c.content +
                              "</requestMessage>");
    ASSERT_TRUE(document) << c.name;
    tarv_mask_sensitive_data(SafeFields::REQUEST, kNamespace, document.get(), nullptr);
    const std::string text = xmltest::serialized(document.get());
    // Before the document element too; the transaction's namespace stays.
    EXPECT_NE(text.find("<?xxx xxxxxxxxxxxxxxxx?>"
                        "<requestMessage xmlns=\"urn:example:transaction\">"),
              std::string::npos)
        << c.name << ": " << text;
    for (const std::string& shown : c.shown)
      EXPECT_NE(text.find(shown), std::string::npos) << c.name << ": " << shown << " in " << text;
    for (const std::string& hidden : c.hidden)
      EXPECT_EQ(text.find(hidden), std::string::npos) << c.name << ": " << hidden << " in " << text;
    EXPECT_TRUE(parse(text)) << c.name << ": " << text;
  }
}

// A document far deeper than any parse accepts, built in memory: the walk
// keeps its place without recursing, so it neither exhausts the stack nor
// misses the values at the bottom.
TEST(DocumentMasking, HundredThousandLevelsAreWalkedWithoutRecursion) {
  xercesc::DOMImplementation* implementation =
      xercesc::DOMImplementationRegistry::getDOMImplementation(u"Core");
  ASSERT_NE(implementation, nullptr);
  Document document(implementation->createDocument(nullptr, u"requestMessage", nullptr));
  xercesc::DOMElement* bottom = document->getDocumentElement();
  for (int level = 0; level < 100000; ++level)
    bottom = static_cast<xercesc::DOMElement*>(bottom->appendChild(document->createElement(u"item")));
  bottom->setAttribute(u"cardNumber", u"4111111111111111");
  bottom->appendChild(document->createTextNode(u"4111111111111111"));
  bottom->getParentNode()->appendChild(document->createComment(u"4111111111111111"));

  tarv_mask_sensitive_data(SafeFields::REQUEST, kNamespace, document.get(), nullptr);
  EXPECT_EQ(utf8(bottom->getAttribute(u"cardNumber")), "4111xxxxxxxx1111");
  EXPECT_EQ(utf8(bottom->getFirstChild()->getNodeValue()), "4111xxxxxxxx1111");
  EXPECT_EQ(utf8(bottom->getNextSibling()->getNodeValue()), std::string(16, 'x'));
}

// With nothing to mask (no node at all; white space, empty elements and
// declarations of the protocol's namespaces only) the document stays exactly
// as it was.
TEST(DocumentMasking, NothingToMaskLeavesTheDocumentAsItWas) {
  Document document = parse(
      "<requestMessage xmlns='urn:example:transaction'"
      " xmlns:p='http://www.w3.org/2001/XMLSchema-instance'>\n"
      "  <empty/> <p:blank note=' '/><!-- -->\t</requestMessage>");
  ASSERT_TRUE(document);
  const std::string before = xmltest::serialized(document.get());
  tarv_mask_sensitive_data(SafeFields::REQUEST, kNamespace, nullptr, nullptr);
  tarv_mask_sensitive_data(SafeFields::REQUEST, kNamespace, document.get(), nullptr);
  EXPECT_EQ(xmltest::serialized(document.get()), before);
  EXPECT_NE(before.find("<empty/>"), std::string::npos) << before;
}

// A document built without namespaces has elements without local names; their
// node names make the paths, so nothing collapses into the always-safe empty path.
TEST(DocumentMasking, ElementsWithoutLocalNamesUseTheirNodeNames) {
  xercesc::DOMImplementation* implementation =
      xercesc::DOMImplementationRegistry::getDOMImplementation(u"Core");
  ASSERT_NE(implementation, nullptr);
  Document document(implementation->createDocument());
  DOMNode* root = document->appendChild(document->createElement(u"requestMessage"));
  DOMNode* merchant = root->appendChild(document->createElement(u"merchantID"));
  merchant->appendChild(document->createTextNode(u"shopWithALongName"));
  DOMNode* card = root->appendChild(document->createElement(u"cardNumber"));
  card->appendChild(document->createTextNode(u"4111111111111111"));
  ASSERT_EQ(card->getLocalName(), nullptr);

  tarv_mask_sensitive_data(SafeFields::REQUEST, kNamespace, document.get(), nullptr);
  std::vector<std::string> values;
  collect_values(document.get(), &values);
  EXPECT_EQ(values, (std::vector<std::string>{"shopWithALongName", "4111xxxxxxxx1111"}));
}

}  // namespace
