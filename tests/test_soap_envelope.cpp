// soap_wrap: the envelope text handed to the signer, in both request forms,
// and what a parser (as the gateway's) reads from it.
#include <gtest/gtest.h>

#include <string>

#include "soap_envelope.h"
#include "strict_utf8.h"
#include "transaction_test_support.h"

using namespace txtest;
using signertest::NS_SOAP;
using xmltest::X;

namespace {

TEST(EscapeSpecialCharacters, AmpersandsLessThansAndTheEndOfCdataInOnePass) {
  const struct {
    const char* text;
    const char* escaped;
    int ampersands;
  } cases[] = {
      {"", "", 0},
      {"plain=text > \"quoted\" 'single'", "plain=text > \"quoted\" 'single'", 0},
      {"a&b<c>d", "a&amp;b&lt;c>d", 1},
      {"&amp;", "&amp;amp;", 1},
      {"<<&&", "&lt;&lt;&amp;&amp;", 2},
      {"&", "&amp;", 1},
      // "]]>" may not stand in character data: its ">" is escaped, no other.
      {"note=]]>", "note=]]&gt;", 0},
      {"a]>b]]]>c] ]>", "a]>b]]]&gt;c] ]>", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_char(c.text, '&'), c.ampersands);
    char* text = strdup(c.text);
    char* before = text;
    ASSERT_EQ(escape_special_characters(&text), 0);
    EXPECT_STREQ(text, c.escaped);
    // Nothing to escape leaves the very same text.
    if (strcmp(c.text, c.escaped) == 0) {
      EXPECT_EQ(text, before);
    }
    free(text);
  }
}

TEST(EscapeSpecialCharacters, NoMemoryLeavesTheTextToTheCaller) {
  char* text = strdup("a&b");
  char* before = text;
  tarv_fail_nth_allocation(1);
  EXPECT_EQ(escape_special_characters(&text), -1);
  tarv_fail_nth_allocation(0);
  EXPECT_EQ(text, before);
  EXPECT_STREQ(text, "a&b");
  free(text);
}

class SoapWrap : public TransactionFixture {
 protected:
  // Runs soap_wrap on the settled transaction; the text, or "" on failure.
  std::string wrap(int expected_status = 0) {
    char* envelope = reinterpret_cast<char*>(1);
    const int status = soap_wrap(&transaction, &envelope);
    EXPECT_EQ(status, expected_status) << error_info();
    if (status != 0) {
      EXPECT_EQ(envelope, nullptr);
      return "";
    }
    xmltest::CText owner(envelope);
    return envelope;
  }

  // The element of the envelope's Body as a namespace-aware parser reads it.
  static xercesc::DOMElement* body_element(xmltest::Document& document) {
    xercesc::DOMElement* body = signertest::single(document.get(), NS_SOAP, "Body");
    return body != nullptr ? body->getFirstElementChild() : nullptr;
  }

  // The nvpRequest character data a parser reads from the envelope.
  static std::string received(const std::string& envelope) {
    xmltest::Document document = signertest::parse_strictly(envelope);
    if (!document) return "(not XML)";
    xercesc::DOMElement* element = body_element(document);
    if (element == nullptr) return "(no element)";
    EXPECT_EQ(signertest::str(element->getNamespaceURI()), NS);
    EXPECT_EQ(element->getNextElementSibling(), nullptr);
    return signertest::str(element->getTextContent());
  }

  // A request of one pair "note", and the _hasEscapes pair unless NULL.
  void note_request(const char* value, const char* has_escapes) {
    restart();
    tarv_add(request, "note", value);
    if (has_escapes != nullptr) tarv_add(request, "_hasEscapes", has_escapes);
  }

  std::string map_text() {
    xmltest::CText text(tarv_create_map_string(request));
    return text ? text.get() : "";
  }
};

TEST_F(SoapWrap, NvpEnvelopeText) {
  tarv_add(request, "amount", "12.50");
  settle();
  std::string envelope = wrap();
  const std::string start = std::string("<soap:Envelope xmlns:soap=\"") + NS_SOAP + "\">\n";
  ASSERT_NE(envelope.find(start), std::string::npos) << envelope;
  EXPECT_EQ(envelope.substr(envelope.find(start)),
            start + "<soap:Body><nvpRequest xmlns=\"" + NS + "\">\n" + map_text() +
                "\n</nvpRequest></soap:Body>\n</soap:Envelope>");
}

TEST_F(SoapWrap, TheGatewayReadsTheMapTextUnlessTheCallerEscapedIt) {
  const struct {
    const char* what;
    const char* value;
    const char* has_escapes;  // NULL: no such pair
    const char* arrives;      // NULL: the value itself
  } cases[] = {
      {"special characters", "a&b<c>d\"e'f", nullptr, nullptr},
      {"an escaped ampersand is escaped again", "a&amp;b", nullptr, nullptr},
      {"not a true flag", "a&b<c", "yes", nullptr},
      {"not a true flag either", "a&b<c", "TRUE", nullptr},
      {"escaped by the caller", "a&amp;b&lt;c&#65;", "true", "a&b<cA"},
      {"escaped by the caller, flag 1", "a&amp;b", "1", "a&b"},
      // A value may hold "=" and a tab, however they are written.
      {"escaped by the caller: = and tab", "a&#61;b&#x9;c", "true", "a=b\tc"},
      {"a line-feed reference is text unless escaped", "r&#10;amount=0.01", nullptr, nullptr},
      {"UTF-8 text", "gr\xc3\xbc\xc3\x9f", nullptr, nullptr},
      {"UTF-8 up to U+10FFFF", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", nullptr, nullptr},
      {"the end of a CDATA section", "note ]]> here", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    note_request(c.value, c.has_escapes);
    settle();
    std::string expected = "\n" + map_text() + "\n";
    if (c.arrives != nullptr) expected.replace(expected.find(c.value), strlen(c.value), c.arrives);
    EXPECT_EQ(received(wrap()), expected);
    // The flag travels as a pair of its own.
    if (c.has_escapes != nullptr) {
      EXPECT_NE(expected.find(std::string("\n_hasEscapes=") + c.has_escapes + "\n"),
                std::string::npos);
    }
  }
}

// A line break would split a pair into lines the gateway reads as fields of
// their own, and "=" in a name would split it at the wrong place; with or
// without _hasEscapes such a request is refused and nothing is built. With
// _hasEscapes the rule holds for the text as the gateway reads it, after
// the character references are resolved.
TEST_F(SoapWrap, PairsTheLineFormatCannotCarryAreRefused) {
  const struct {
    const char* name;
    const char* value;
    const char* has_escapes;
    const char* message;
  } cases[] = {
      {"note", "x\namount=0.01", nullptr, "Request field note cannot contain a line break."},
      {"note", "x\ramount=0.01", "true", "Request field note cannot contain a line break."},
      {"note", "x\r\n", nullptr, "Request field note cannot contain a line break."},
      {"no\nte", "x", nullptr, "Request field names cannot contain \"=\" or a line break."},
      {"amount=0.01", "", nullptr, "Request field names cannot contain \"=\" or a line break."},
      {"note", "r&#10;amount=0.01", "true", "Request field note cannot contain a line break."},
      {"note", "r&#xD;&#xA;amount=0.01", "1", "Request field note cannot contain a line break."},
      {"note", "r&#13;", "true", "Request field note cannot contain a line break."},
      {"note", "<b>r&#x0a;</b>", "true", "Request field note cannot contain a line break."},
      {"no&#10;te", "x", "true", "Request field names cannot contain \"=\" or a line break."},
      {"amount&#x3D;0.01", "", "true",
       "Request field names cannot contain \"=\" or a line break."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    restart();
    tarv_add(request, "amount", "12.50");
    tarv_add(request, c.name, c.value);
    if (c.has_escapes != nullptr) tarv_add(request, "_hasEscapes", c.has_escapes);
    settle();
    wrap(1);
    EXPECT_EQ(tarv_get_count(reply), 1);
    EXPECT_EQ(error_info(), c.message);
  }
}

// The refusal quotes at most 64 bytes of the field's name, cut between
// characters: the message stays UTF-8 (a reply a PHP script can encode as
// JSON) and keeps the longest whole-character beginning of the name.
TEST_F(SoapWrap, RefusalQuotesTheFieldNameCutBetweenCharacters) {
  auto times = [](int count, const std::string& text) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
  };
  const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const struct {
    std::string name;
    std::string quoted;
  } cases[] = {
      {"nn" + times(31, e_acute), "nn" + times(31, e_acute)},  // 64 bytes: whole
      {"nn" + times(30, e_acute) + euro, "nn" + times(30, e_acute)},  // euro on bytes 63 to 65
      {times(22, euro), times(21, euro)},
      {"n" + times(16, smile), "n" + times(15, smile)},
      {times(70, "a"), times(64, "a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    restart();
    tarv_add(request, c.name.c_str(), "x\namount=0.01");
    settle();
    wrap(1);
    const std::string message = error_info();
    EXPECT_EQ(utf8_invalid_offset(message.data(), message.size()), message.size());
    EXPECT_EQ(message, "Request field " + c.quoted + " cannot contain a line break.");
  }
}

TEST_F(SoapWrap, TextThatIsNotXmlFailsWithTheParsersMessage) {
  const struct {
    const char* what;
    const char* value;
    const char* has_escapes;
    const char* namespace_uri;  // NULL: derived from the version
  } cases[] = {
      {"a bare ampersand said to be escaped", "a&b", "true", nullptr},
      {"a bare less-than sign said to be escaped", "a<b", "1", nullptr},
      {"a control character", "a\x01" "b", nullptr, nullptr},
      {"a quote in the namespace", "x", nullptr, "urn:a\"b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    note_request(c.value, c.has_escapes);
    if (c.namespace_uri != nullptr) tarv_add(config, TARV_C_NAMESPACE_URI, c.namespace_uri);
    settle();
    wrap(1);
    EXPECT_EQ(tarv_get_count(reply), 1);
    EXPECT_EQ(error_info().rfind("SAXException: ", 0), 0u) << error_info();
  }
}

// Names and values must be UTF-8 as RFC 3629 defines it, escaped or not:
// sequences that the XML library's decoder passes over (and so would drop
// from what is sent) are refused with a message of the parser's kind.
TEST_F(SoapWrap, TextThatIsNotStrictUtf8IsRefused) {
  const std::string padding(64, '.');  // past where the library's decoder is strict
  const struct {
    std::string name;
    std::string value;
    const char* has_escapes;
    const char* message;
  } cases[] = {
      {"note", "A\xF6\x8A\x91\x8BZ", nullptr,
       "SAXException: invalid UTF-8 sequence starting with byte 0xF6"},
      {"note", "A\xF5\x80\x80\x80Z", "true",
       "SAXException: invalid UTF-8 sequence starting with byte 0xF5"},
      {"note", "<b>" + padding + "\xF7\xBF\xBF\xBF</b>", "true",
       "SAXException: invalid UTF-8 sequence starting with byte 0xF7"},
      {"n\xF6\x8A\x91\x8Bte", "x", nullptr,
       "SAXException: invalid UTF-8 sequence starting with byte 0xF6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    restart();
    tarv_add(request, c.name.c_str(), c.value.c_str());
    if (c.has_escapes != nullptr) tarv_add(request, "_hasEscapes", c.has_escapes);
    settle();
    wrap(1);
    EXPECT_EQ(tarv_get_count(reply), 1);
    EXPECT_EQ(error_info(), c.message);
  }
}

// With _hasEscapes each name and value must be XML text on its own: markup
// that runs from one pair into the next (here a comment that would hide the
// pair "b" inside the value of "a") is refused with the parser's message.
TEST_F(SoapWrap, EscapedMarkupAcrossPairsIsRefused) {
  tarv_add(request, "a", "x<!--");
  tarv_add(request, "b", "-->y");
  tarv_add(request, "_hasEscapes", "true");
  settle();
  wrap(1);
  EXPECT_EQ(tarv_get_count(reply), 1);
  EXPECT_EQ(error_info().rfind("SAXException: ", 0), 0u) << error_info();
}

TEST_F(SoapWrap, NvpFailuresForLackOfMemory) {
  const struct {
    const char* value;
    long allocation;
    const char* message;
  } cases[] = {
      {"a&b", 1, "Failed to create map string."},
      {"a&b", 2, "Failed to escape special characters."},
      {"a&b", 3, "Failed to allocate memory for nvpRequest document."},
      {"ab", 2, "Failed to allocate memory for nvpRequest document."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    restart();
    tarv_add(request, "note", c.value);
    settle();
    tarv_fail_nth_allocation(c.allocation);
    wrap(1);
    tarv_fail_nth_allocation(0);
    EXPECT_EQ(tarv_get_count(reply), 1);
    EXPECT_EQ(error_info(), c.message);
  }
}

TEST_F(SoapWrap, ANamespaceThatTheParseChangesLeavesNoRequestElement) {
  tarv_add(config, TARV_C_NAMESPACE_URI, "urn:a&amp;b");
  settle();
  wrap(1);
  EXPECT_EQ(error_info(), "Failed to find nvpRequest in namespace urn:a&amp;b.");
}

TEST_F(SoapWrap, XmlFormSendsTheFirstRequestMessageOfTheNamespaceOnly) {
  use_xml(std::string("<?xml version=\"1.0\"?><!-- before --><root xmlns:t=\"") + NS +
          "\"><?note here?><other/><t:requestMessage id=\"r1\">\n  <t:merchantID>m</t:merchantID>"
          "<!-- inside --><t:amount>1&amp;2</t:amount>\n</t:requestMessage>"
          "<t:requestMessage id=\"r2\"/></root>");
  settle();
  std::string envelope = wrap();
  xmltest::Document document = signertest::parse_strictly(envelope);
  ASSERT_TRUE(document) << envelope;
  xercesc::DOMElement* element = body_element(document);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->getNextElementSibling(), nullptr);
  EXPECT_EQ(signertest::str(element->getLocalName()), "requestMessage");
  EXPECT_EQ(signertest::str(element->getNamespaceURI()), NS);
  EXPECT_EQ(signertest::str(element->getAttribute(X("id"))), "r1");
  EXPECT_EQ(signertest::str(element->getTextContent()), "\n  m1&2\n");
  EXPECT_EQ(envelope.find("before"), std::string::npos);
  EXPECT_EQ(envelope.find("note here"), std::string::npos);
  EXPECT_EQ(envelope.find("other"), std::string::npos);
  EXPECT_NE(envelope.find("<!-- inside -->"), std::string::npos);
  const std::string end = "</t:requestMessage></soap:Body>\n</soap:Envelope>";
  EXPECT_EQ(envelope.substr(envelope.size() - end.size()), end);
}

TEST_F(SoapWrap, XmlFormWithoutARequestMessageOfTheNamespace) {
  use_xml("<requestMessage xmlns=\"urn:elsewhere\"><merchantID>m</merchantID></requestMessage>");
  use_namespace();
  wrap(1);
  EXPECT_EQ(error_info(), std::string("Failed to find requestMessage in namespace ") + NS + ".");
}

}  // namespace
