// XML helpers: transcoding, the cut after "Envelope>", serialising, parse
// errors, element lookup and element placement.
#include <cstring>
#include <string>
#include <vector>

#include "parser_message.h"
#include "strict_utf8.h"
#include "xml_test_support.h"

using namespace xmltest;
using xercesc::DOMDocument;
using xercesc::DOMNode;

namespace {

std::string hex(const char* text) {
  std::string out;
  char byte[4];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    snprintf(byte, sizeof byte, "%02X ", *p);
    out += byte;
  }
  return out;
}

// ---------------------------------------------------------------- transcoding

struct AsciiCase {
  const char* source;
  int result;
  const char* utf16_as_ascii;  // expected content when the result is 0
};

TEST(AsciiToXmlString, ConvertsUsAsciiAndRefusesHighBytes) {
  const std::vector<AsciiCase> cases = {
      {"", 0, ""},
      {"abc", 0, "abc"},
      {nullptr, 0, ""},  // a missing text converts like an empty one
      {"\xE9", -1, nullptr},
      {"caf\xE9", -1, nullptr},
      {"\xC3\xA9", -1, nullptr},  // UTF-8 is not US-ASCII either
  };
  for (const AsciiCase& c : cases) {
    SCOPED_TRACE(c.source ? hex(c.source) : "NULL");
    XMLCh* out = reinterpret_cast<XMLCh*>(1);
    EXPECT_EQ(tarv_ascii_to_xmlstring(c.source, &out), c.result);
    if (c.result != 0) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(xercesc::XMLString::stringLen(out), strlen(c.utf16_as_ascii));
    EXPECT_EQ(xercesc::XMLString::compareString(out, X(c.utf16_as_ascii)), 0);
    free(out);
  }
}

TEST(XmlStringToUtf8, ConvertsEveryCharacterToUtf8) {
  const XMLCh e_acute[] = {0x00E9, 0};
  const XMLCh euro_and_a[] = {0x20AC, 'a', 0};
  const XMLCh grinning_face[] = {0xD83D, 0xDE00, 0};  // U+1F600, a surrogate pair
  const XMLCh empty[] = {0};
  const struct {
    const XMLCh* source;
    const char* utf8;
  } cases[] = {
      {nullptr, ""},
      {empty, ""},
      {e_acute, "\xC3\xA9"},
      {euro_and_a, "\xE2\x82\xAC" "a"},
      {grinning_face, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.utf8));
    char* out = reinterpret_cast<char*>(1);
    ASSERT_EQ(tarv_xmlstring_to_utf8(c.source, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(hex(out), hex(c.utf8));
    free(out);
  }
}

TEST(FormExceptionMessage, PrefixIsFollowedDirectlyByTheMessageInUtf8) {
  CText plain(form_exception_message("DOMException: ", X("abc")));
  EXPECT_EQ(str(plain), "DOMException: abc");
  const XMLCh e_acute[] = {'x', 0x00E9, 0};
  CText accented(form_exception_message("SAXException: ", e_acute));
  EXPECT_EQ(str(accented), "SAXException: x\xC3\xA9");
}

// ------------------------------------------------------------------- the cut

TEST(CutAfterEnvelope, KeepsTheLongestBeginningEndingWithEnvelope) {
  const struct {
    const char* text;
    bool found;
    const char* result;  // the text after the call
  } cases[] = {
      {"Envelope>", true, "Envelope>"},
      {"</s:Envelope>\n", true, "</s:Envelope>"},
      {"</s:Envelope>\r\n", true, "</s:Envelope>"},
      {"<E>one</a:Envelope><b:Envelope>two</b:Envelope>tail", true,
       "<E>one</a:Envelope><b:Envelope>two</b:Envelope>"},
      {"</Envelope>", true, "</Envelope>"},
      {"nvelope>", false, "nvelope>"},  // eight characters: nothing to compare
      {"", false, ""},
      {"<a>no end mark here</a>", false, "<a>no en"},
      {"</s:envelope>", false, "</s:enve"},  // the comparison is by case
      {"Envelope >", false, "Envelope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string buffer(c.text);
    EXPECT_EQ(tarv_cut_after_envelope_end(buffer.data()), c.found);
    EXPECT_STREQ(buffer.c_str(), c.result);
  }
}

// ------------------------------------------------------------- serialisation

const char ENVELOPE[] =
    "<s:Envelope xmlns:s=\"urn:soap\"><s:Body a=\"1\">x &amp; y</s:Body></s:Envelope>";

TEST(NodeToString, WritesTheSerializerOutputAndCutsOnlyWhenAsked) {
  // A comment after the envelope stands for whatever the writer emits after
  // its closing tag.
  const std::string with_tail = std::string(ENVELOPE) + "<!--tail-->";
  Parsed parsed = parse(with_tail.c_str());
  ASSERT_FALSE(parsed.failed) << parsed.error;

  char* uncut = nullptr;
  ASSERT_EQ(tarv_node_to_string(parsed.document.get(), 0, &uncut), 0);
  CText uncut_owner(uncut);
  const std::string full = str(uncut_owner);
  EXPECT_EQ(full.rfind("<?xml ", 0), 0u) << full;
  EXPECT_NE(full.find(ENVELOPE), std::string::npos) << full;
  EXPECT_EQ(full.substr(full.size() - 11), "<!--tail-->");

  char* cut = nullptr;
  ASSERT_EQ(tarv_node_to_string(parsed.document.get(), 1, &cut), 0);
  CText cut_owner(cut);
  EXPECT_EQ(str(cut_owner), full.substr(0, full.find(ENVELOPE) + strlen(ENVELOPE)));
}

TEST(NodeToString, FailsWithoutEnvelopeOnlyWhenTheCutIsAsked) {
  Parsed parsed = parse("<a><b>text</b></a>");
  ASSERT_FALSE(parsed.failed) << parsed.error;
  const DOMNode* element = parsed.document->getDocumentElement();
  EXPECT_EQ(serialized(element), "<a><b>text</b></a>");
  char* result = reinterpret_cast<char*>(1);
  EXPECT_EQ(tarv_node_to_string(element, 1, &result), -1);
  EXPECT_EQ(result, nullptr);
}

// A text read in another encoding comes out as UTF-8, and a document's XML
// declaration says so: every reader of these texts takes them as UTF-8.
TEST(NodeToString, WritesUtf8WhateverEncodingTheTextWasReadIn) {
  const struct {
    const char* encoding;
    const char* bytes;     // the characters as that encoding writes them
    const char* expected;  // the same characters in UTF-8
  } cases[] = {
      {"ISO-8859-1", "caf\xE9 \xA3", "caf\xC3\xA9 \xC2\xA3"},
      {"windows-1252", "\x80 caf\xE9", "\xE2\x82\xAC caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                             "\"?><a><b>" + c.bytes + "</b></a>";
    Parsed parsed = parse(text.c_str());
    ASSERT_FALSE(parsed.failed) << parsed.error;
    const std::string document = serialized(parsed.document.get());
    EXPECT_EQ(document.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << document;
    EXPECT_NE(document.find(std::string("<b>") + c.expected + "</b>"), std::string::npos) << document;
    EXPECT_EQ(serialized(parsed.document->getDocumentElement()->getFirstChild()),
              std::string("<b>") + c.expected + "</b>");
  }
}

// ------------------------------------------------------------------- parsing

TEST(ParseXml, WellFormedTextGivesADocumentAndNoError) {
  Parsed parsed = parse(ENVELOPE);
  EXPECT_FALSE(parsed.failed) << parsed.error;
  ASSERT_NE(parsed.document, nullptr);
  EXPECT_EQ(serialized(parsed.document->getDocumentElement()), ENVELOPE);
}

TEST(ParseXml, TextThatIsNotWellFormedGivesASaxExceptionText) {
  const char* const texts[] = {
      "<a><b></a>",                 // unclosed element
      "<a>",                        // document ends inside the root
      "",                           // no root element
      nullptr,                      // no text at all
      "<a/><b/>",                   // two roots
      "<a x=\"1\" x=\"2\"/>",       // repeated attribute
      "<p:a>unbound prefix</p:a>",  // namespace processing is on
      "plain text",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text ? text : "NULL");
    Parsed parsed = parse(text);
    EXPECT_EQ(parsed.document, nullptr);
    EXPECT_TRUE(parsed.failed);
    EXPECT_EQ(parsed.error.rfind("SAXException: ", 0), 0u) << parsed.error;
    EXPECT_GT(parsed.error.size(), strlen("SAXException: ")) << "the parser's message follows";
    EXPECT_EQ(parsed.allocated, 1);
  }
}

// The parser's messages as reported: a stray byte by its value, whatever
// character follows it (a quote, a line break); names of the document's
// structure kept or hidden; anything else quoted hidden, also behind a quote
// left open; no control character; a result longer than its room cut.
TEST(NeutralParserMessage, QuotesNoValueAndNoLineBreak) {
  const char stray[] = "<v>\xC3'</v>";
  const struct {
    const char* message;
    TarvQuotedNames names;
    const char* reported;
  } cases[] = {
      {"invalid byte ''' at position 2 of a 2-byte sequence", TarvQuotedNames::SHOWN,
       "invalid UTF-8 sequence starting with byte 0xC3"},
      {"invalid byte '\n' at position 2 of a 2-byte sequence", TarvQuotedNames::HIDDEN,
       "invalid UTF-8 sequence starting with byte 0xC3"},
      {"attribute 'b:c' is already specified for element 'a'", TarvQuotedNames::SHOWN,
       "attribute 'b:c' is already specified for element 'a'"},
      {"attribute 'b:c' is already specified for element 'a'", TarvQuotedNames::HIDDEN,
       "attribute '...' is already specified for element '...'"},
      {"invalid character 0x1F in attribute value 'd'", TarvQuotedNames::HIDDEN,
       "invalid character 0x1F in attribute value '...'"},
      {"']]>' sequence is not allowed in character data", TarvQuotedNames::HIDDEN,
       "']]>' sequence is not allowed in character data"},
      // A name holding a blank is no name: the message is taken as unknown.
      {"expected end of tag 'a 4111'", TarvQuotedNames::SHOWN, "expected end of tag '...'"},
      {"entity 'c4111' not found", TarvQuotedNames::SHOWN, "entity '...' not found"},
      {"unknown 'x' and 'y'", TarvQuotedNames::SHOWN, "unknown '...' and '...'"},
      {"open 'quote\nto the end", TarvQuotedNames::SHOWN, "open '..."},
      {"two\r\nlines\x7F", TarvQuotedNames::SHOWN, "two  lines "},
      {"invalid document structure", TarvQuotedNames::HIDDEN, "invalid document structure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    XMLCh out[128];
    tarv_neutral_parser_message(X(c.message), stray, strlen(stray), c.names, out, 128);
    EXPECT_EQ(str(CText(form_exception_message("", out))), c.reported);
  }
  XMLCh small[8];
  tarv_neutral_parser_message(X("entity 'c4111' not found"), stray, strlen(stray),
                              TarvQuotedNames::SHOWN, small, 8);
  EXPECT_EQ(str(CText(form_exception_message("", small))), "entity ");
}

// The text a caller sends must be UTF-8 as RFC 3629 defines it wherever the
// parser decodes it as UTF-8; a document that declares another encoding is
// read in that one. The bad sequences stand after a few dozen bytes, where
// the XML library's own decoder passes over them.
TEST(ParseRequestXml, TextDecodedAsUtf8MustBeStrictUtf8) {
  const std::string filler(64, '.');
  const struct {
    const char* start;  // what comes before the element
    const char* content;
    const char* error;  // NULL: parses
  } cases[] = {
      {"", "A\xF6\x8A\x91\x8BZ", "SAXException: invalid UTF-8 sequence starting with byte 0xF6"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "\xF5\x80\x80\x80",
       "SAXException: invalid UTF-8 sequence starting with byte 0xF5"},
      {"\xEF\xBB\xBF", "\xF7\xBF\xBF\xBF", "SAXException: invalid UTF-8 sequence starting with byte 0xF7"},
      {"", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", nullptr},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "caf\xE9 \xF6", nullptr},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?>", "\xF7\x80", nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.start) + "<v>" + filler + c.content + "</v>";
    SCOPED_TRACE(hex(text.c_str()));
    Parsed parsed = parse(text.c_str(), tarv_parse_request_xml);
    EXPECT_EQ(parsed.failed, c.error != nullptr) << parsed.error;
    EXPECT_EQ(parsed.document == nullptr, c.error != nullptr);
    if (c.error == nullptr) continue;
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.allocated, 1);
  }
}

TEST(StrictUtf8, FirstSequenceOutsideRfc3629) {
  const struct {
    const char* text;
    size_t invalid;  // offset of the first bad sequence; npos: none
  } cases[] = {
      {"", std::string::npos},
      {"plain \x7F", std::string::npos},
      // The first and last code point of each length, and around the surrogates.
      {"\xC2\x80 \xDF\xBF", std::string::npos},
      {"\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF", std::string::npos},
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", std::string::npos},
      // Lead bytes that RFC 3629 never allows.
      {"A\xF5\x80\x80\x80", 1},
      {"A\xF6\x8A\x91\x8BZ", 1},
      {"A\xF7\xBF\xBF\xBF", 1},
      {"A\xF8\x88\x80\x80\x80", 1},
      {"A\xFE", 1},
      {"A\xFF", 1},
      {"A\xC0\x80", 1},
      {"A\xC1\xBF", 1},
      // Overlong forms, surrogates, beyond U+10FFFF.
      {"ab\xE0\x9F\xBF", 2},
      {"ab\xF0\x8F\xBF\xBF", 2},
      {"\xC3\xA9\xED\xA0\x80", 2},
      {"\xC3\xA9\xED\xBF\xBF", 2},
      {"\xF4\x90\x80\x80", 0},
      // Stray and missing continuation bytes, a sequence cut short by the end.
      {"a\x80", 1},
      {"\xC3\xA9\xBF", 2},
      {"\xE2\x82z", 0},
      {"\xF0\x9F\x98", 0},
      {"ok\xC3", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.text));
    const size_t length = strlen(c.text);
    EXPECT_EQ(utf8_invalid_offset(c.text, length),
              c.invalid == std::string::npos ? length : c.invalid);
  }
  // Only the given length is read.
  EXPECT_EQ(utf8_invalid_offset("ab\xF6", 2), 2u);
}

// ------------------------------------------------------------------- lookups

const char LOOKUP_DOCUMENT[] =
    "<m:envelope xmlns:m=\"urn:a\" xmlns:o=\"urn:b\">"
    "<o:merchantID>outer</o:merchantID>"
    "<m:requestMessage><m:merchantID>inner</m:merchantID></m:requestMessage>"
    "<faultcode>plain</faultcode>"
    "<m:faultcode>prefixed</m:faultcode>"
    "</m:envelope>";

TEST(GetNode, FindsTheFirstMatchByNamespaceNameAndParent) {
  Parsed parsed = parse(LOOKUP_DOCUMENT);
  ASSERT_FALSE(parsed.failed) << parsed.error;
  const struct {
    const char* namespace_uri;
    const char* parent;
    const char* name;
    const char* value;  // value of the found element, "(null)" when none
  } cases[] = {
      {"*", nullptr, "merchantID", "outer"},  // first in document order, any namespace
      {"urn:a", nullptr, "merchantID", "inner"},
      {"*", "requestMessage", "merchantID", "inner"},  // skips the one under envelope
      {"urn:b", "requestMessage", "merchantID", "(null)"},
      {"urn:b", "envelope", "merchantID", "outer"},  // parent matched by local name
      {nullptr, nullptr, "faultcode", "plain"},      // unprefixed tag only
      {nullptr, nullptr, "m:faultcode", "prefixed"}, // tag name includes the prefix
      {"urn:a", nullptr, "faultcode", "prefixed"},
      {nullptr, nullptr, "merchantID", "(null)"},    // every merchantID has a prefix
      {"urn:a", "envelope", "nothing", "(null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.namespace_uri ? c.namespace_uri : "NULL") + " " +
                 (c.parent ? c.parent : "NULL") + " " + c.name);
    const X name(c.name);
    std::unique_ptr<X> ns(c.namespace_uri ? new X(c.namespace_uri) : nullptr);
    std::unique_ptr<X> parent(c.parent ? new X(c.parent) : nullptr);
    const XMLCh* ns_arg = ns ? static_cast<const XMLCh*>(*ns) : nullptr;
    const XMLCh* parent_arg = parent ? static_cast<const XMLCh*>(*parent) : nullptr;
    DOMNode* node = tarv_get_node(parsed.document.get(), ns_arg, parent_arg, name);
    CText value(tarv_get_node_value(parsed.document.get(), ns_arg, parent_arg, name));
    EXPECT_EQ(str(value), c.value);
    EXPECT_EQ(node == nullptr, std::string(c.value) == "(null)");
  }
}

TEST(GetNodeValue, ReturnsOnlyTheFirstChildsValue) {
  Parsed parsed = parse(
      "<v><c>before<!--x-->after</c><e/><n><x>1</x></n><d><![CDATA[cd]]>tail</d>"
      "<u>\xC3\xA9t\xC3\xA9</u><k><!--first-->text</k></v>");
  ASSERT_FALSE(parsed.failed) << parsed.error;
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"c", "before"},         // text interrupted by a comment
      {"e", "(null)"},         // empty element: no child
      {"n", "(null)"},         // first child is an element: no value
      {"d", "cd"},             // CDATA section first
      {"u", "\xC3\xA9t\xC3\xA9"},  // out of the DOM as UTF-8
      {"k", "first"},          // a comment child counts too
      {"missing", "(null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CText value(tarv_get_node_value(parsed.document.get(), nullptr, nullptr, X(c.name)));
    EXPECT_EQ(str(value), c.value);
  }
}

// ------------------------------------------------------------------ set_node

const char REQUEST[] =
    "<r:requestMessage xmlns:r=\"urn:r\">"
    "<r:merchantID>old</r:merchantID><r:empty/><r:last>z</r:last>"
    "</r:requestMessage>";

enum class After { NONE, LAST_CHILD, REUSED_TEXT, FOREIGN_WITH_SIBLING };

struct SetCase {
  const char* label;
  const char* document;
  const char* parent;
  const char* name;
  const char* value;
  After after;
  const char* result;  // the document element afterwards
  bool returns_node;
};

DOMNode* after_node(DOMDocument* document, After after) {
  DOMNode* root = document->getDocumentElement();
  switch (after) {
    case After::NONE:
      return nullptr;
    case After::LAST_CHILD:
      return root->getLastChild();
    case After::REUSED_TEXT:  // the text node an earlier reuse returned
      return tarv_set_node(document, X("urn:r"), X("requestMessage"), X("merchantID"), "m1",
                           nullptr);
    case After::FOREIGN_WITH_SIBLING:  // a node outside the parent, with a next sibling
      return tarv_get_node(document, X("urn:r"), nullptr, X("other"));
  }
  return nullptr;
}

TEST(SetNode, ReusesOrInsertsAsDescribed) {
  const SetCase cases[] = {
      {"existing text is replaced", REQUEST, "requestMessage", "merchantID", "new", After::NONE,
       "<r:requestMessage xmlns:r=\"urn:r\"><r:merchantID>new</r:merchantID><r:empty/>"
       "<r:last>z</r:last></r:requestMessage>",
       true},
      {"an empty element is not reused; no after: first child", REQUEST, "requestMessage",
       "empty", "v", After::NONE,
       "<r:requestMessage xmlns:r=\"urn:r\"><r:empty>v</r:empty><r:merchantID>old</r:merchantID>"
       "<r:empty/><r:last>z</r:last></r:requestMessage>",
       true},
      {"after the last child: last child", REQUEST, "requestMessage", "added", "v",
       After::LAST_CHILD,
       "<r:requestMessage xmlns:r=\"urn:r\"><r:merchantID>old</r:merchantID><r:empty/>"
       "<r:last>z</r:last><r:added>v</r:added></r:requestMessage>",
       true},
      {"after a reused text node: end of the parent", REQUEST, "requestMessage", "added", "v",
       After::REUSED_TEXT,
       "<r:requestMessage xmlns:r=\"urn:r\"><r:merchantID>m1</r:merchantID><r:empty/>"
       "<r:last>z</r:last><r:added>v</r:added></r:requestMessage>",
       true},
      {"default namespace parent: no prefix",
       "<requestMessage xmlns=\"urn:r\"><a>1</a></requestMessage>", "requestMessage", "b", "v",
       After::NONE,
       "<requestMessage xmlns=\"urn:r\"><b>v</b><a>1</a></requestMessage>", true},
      {"no parent element", REQUEST, "missing", "added", "v", After::NONE, REQUEST, false},
      {"value not US-ASCII", REQUEST, "requestMessage", "added", "caf\xE9", After::NONE, REQUEST,
       false},
      {"value not US-ASCII, existing element", REQUEST, "requestMessage", "merchantID", "\xE9",
       After::NONE, REQUEST, false},
      {"after has a next sibling outside the parent",
       "<x xmlns:r=\"urn:r\"><r:requestMessage><r:a>1</r:a></r:requestMessage>"
       "<r:other/><r:tail/></x>",
       "requestMessage", "added", "v", After::FOREIGN_WITH_SIBLING,
       "<x xmlns:r=\"urn:r\"><r:requestMessage><r:a>1</r:a></r:requestMessage>"
       "<r:other/><r:tail/></x>",
       false},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.label);
    Parsed parsed = parse(c.document);
    ASSERT_FALSE(parsed.failed) << parsed.error;
    DOMDocument* document = parsed.document.get();
    DOMNode* after = after_node(document, c.after);
    DOMNode* node =
        tarv_set_node(document, X("urn:r"), X(c.parent), X(c.name), c.value, after);
    EXPECT_EQ(node != nullptr, c.returns_node);
    EXPECT_EQ(serialized(document->getDocumentElement()), c.result);
  }
}

TEST(SetNode, ReturnsTheReusedTextNodeOrTheNewElement) {
  Parsed parsed = parse(REQUEST);
  ASSERT_FALSE(parsed.failed) << parsed.error;
  DOMDocument* document = parsed.document.get();
  DOMNode* reused =
      tarv_set_node(document, X("urn:r"), X("requestMessage"), X("merchantID"), "new", nullptr);
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(reused->getNodeType(), DOMNode::TEXT_NODE);
  EXPECT_EQ(reused, tarv_get_text_node(document, X("urn:r"), X("requestMessage"), X("merchantID")));

  DOMNode* added =
      tarv_set_node(document, X("urn:r"), X("requestMessage"), X("added"), "v", nullptr);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->getNodeType(), DOMNode::ELEMENT_NODE);
  EXPECT_EQ(serialized(added), "<r:added xmlns:r=\"urn:r\">v</r:added>");
  EXPECT_EQ(xercesc::XMLString::compareString(added->getNamespaceURI(), X("urn:r")), 0);
}

}  // namespace
