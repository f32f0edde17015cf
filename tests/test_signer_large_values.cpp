// Envelopes that carry one long value (customer text passed through): the
// signature's work grows with the envelope's size, not with its square, and
// the value arrives whole, signed and verifiable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <xercesc/util/TransService.hpp>

#include "allocation_failure.h"
#include "signer_test_support.h"

using namespace signertest;

namespace {

std::string times(const std::string& part, size_t count) {
  std::string text;
  text.reserve(part.size() * count);
  for (size_t i = 0; i < count; ++i) text += part;
  return text;
}

// `part` repeated to about `bytes` bytes.
std::string about(size_t bytes, const std::string& part) {
  return times(part, bytes / part.size());
}

std::string with_value(const std::string& content) {
  return envelope("<nvpRequest xmlns=\"urn:schemas-tarvelon-com:transaction-data-1.0\">amount=1\n"
                  "note=" + content + "\n</nvpRequest>");
}

// Bytes allocated by one signature of `text`, per byte of the text.
double allocated_per_byte(const std::string& text) {
  const unsigned long long before = allocfail::bytes_requested();
  Signed result = sign(text);
  EXPECT_EQ(0, result.rc);
  const unsigned long long bytes = allocfail::bytes_requested() - before;
  return static_cast<double>(bytes) / static_cast<double>(text.size());
}

// A buffer that grows by a fixed step while one long text is escaped copies
// what it holds at every step: per byte, a value four times as long then
// costs four times as much.
TEST(SignerLargeValues, WorkPerByteStaysFlatAsOneValueGrows) {
  const struct {
    const char* what;
    std::string before, part, after;  // the value: part repeated between the two
  } cases[] = {
      {"text", "", "Customer note 0123456789 ", ""},
      {"text to escape", "", "a &amp; b &lt; c &gt; d&#13; ", ""},
      {"CDATA section", "<![CDATA[", " raw <text> & more ", "]]>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto value = [&c](size_t bytes) { return c.before + about(bytes, c.part) + c.after; };
    const double at_1mb = allocated_per_byte(with_value(value(1 << 20)));
    const double at_4mb = allocated_per_byte(with_value(value(4 << 20)));
    EXPECT_LT(at_4mb, 1.5 * at_1mb) << at_1mb << " bytes per byte at 1 MB";
  }
}

// The element's whole character content, as UTF-8.
std::string content_of(const std::string& signed_text, const char* name) {
  Document document = parse_strictly(signed_text);
  if (!document) return "(not parsed)";
  xercesc::DOMNodeList* found = document->getElementsByTagNameNS(X("urn:x"), X(name));
  if (found->getLength() != 1) return "(not found)";
  xercesc::TranscodeToStr utf8(found->item(0)->getTextContent(), "UTF-8");
  return reinterpret_cast<const char*>(utf8.str());
}

// Long values in every form the envelope may hold them, characters outside
// the Basic Multilingual Plane at odd and even offsets among them (each one
// two UTF-16 units, which must never be parted): the signed envelope
// verifies and holds each value as it was.
TEST(SignerLargeValues, LongValuesArriveWholeAndTheSignatureVerifies) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600
  const struct {
    const char* what;
    std::string written;  // as the envelope holds it
    std::string value;    // as a reader of the envelope gets it
  } cases[] = {
      {"plain text", times("Customer note 0123456789 ", 40000),
       times("Customer note 0123456789 ", 40000)},
      {"pairs at odd offsets", "a" + times(emoji, 100000), "a" + times(emoji, 100000)},
      {"pairs at even offsets", times(emoji, 100000), times(emoji, 100000)},
      {"escapes and references", times("x &amp; y &lt; z &#13;&#10;", 40000),
       times("x & y < z \r\n", 40000)},
      {"CDATA section", "<![CDATA[" + times("<a & b>" + emoji, 40000) + "]]>",
       times("<a & b>" + emoji, 40000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Signed result = sign(envelope("<v xmlns=\"urn:x\">" + c.written + "</v>"));
    ASSERT_EQ(0, result.rc);
    EXPECT_TRUE(verifies(result.text));
    EXPECT_TRUE(content_of(result.text, "v") == c.value) << "the value changed";
  }
}

}  // namespace
