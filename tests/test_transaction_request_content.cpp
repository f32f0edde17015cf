// What the gateway receives from a whole transaction: the client-information
// fields and the request's values after escaping, as the simulator recorded
// them from the verified envelope.
#include <gtest/gtest.h>

#include <string>

#include "end_to_end_support.h"

namespace {

using e2e::Outcome;
using e2e::Pairs;
using simtest::GatewaySimulator;

class RequestContent : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(simulator_.started()) << simulator_.output(); }

  // Runs the request and returns the gateway's record of it.
  simtest::Record received(const Pairs& request, int expected_status = 0) {
    Outcome outcome = e2e::run(e2e::simulator_config(simulator_), request);
    EXPECT_EQ(outcome.status, expected_status) << outcome.text();
    std::vector<simtest::Record> records = simulator_.records();
    if (records.empty()) return simtest::Record("");
    EXPECT_TRUE(records.back().verified()) << records.back().value("reason");
    return records.back();
  }

  GatewaySimulator simulator_;
};

TEST_F(RequestContent, ClientInformationInTheNvpForm) {
  struct {
    Pairs caller;
    const char* library;
    const char* version;
  } const rows[] = {
      {{}, "C++ NVP", "5.0.0"},
      {{{"clientLibrary", "PHP"}, {"clientLibraryVersion", "5.0.0"}}, "PHP/C++ NVP", "5.0.0/5.0.0"},
  };
  for (const auto& row : rows) {
    Pairs request = row.caller;
    request.emplace_back("amount", "1.00");
    simtest::Record record = received(request);
    SCOPED_TRACE(row.library);
    EXPECT_EQ(record.field("clientLibrary"), row.library);
    EXPECT_EQ(record.field("clientLibraryVersion"), row.version);
    EXPECT_EQ(record.field("clientEnvironment"), "Linux");
    EXPECT_EQ(record.field("clientSecurityLibraryVersion"), "1.0.0");
    EXPECT_EQ(record.field("merchantID"), "testMerchant");
  }
}

// The configured merchant id opens the message and the merchant's reference
// follows it; the fields go after the reference, where a gateway that checks
// the element order expects them.
TEST_F(RequestContent, ClientInformationInTheXmlFormFollowsTheMerchantReferenceCode) {
  Pairs request = e2e::xml_request(
      "<merchantReferenceCode>R-1</merchantReferenceCode><amount>1.00</amount>");
  request.emplace_back("clientLibrary", "PHP");
  simtest::Record record = received(request);
  EXPECT_EQ(record.value("form"), "xml");
  EXPECT_EQ(record.field("clientLibrary"), "PHP/C++ XML");
  EXPECT_EQ(record.field("clientLibraryVersion"), "5.0.0");
  EXPECT_EQ(record.field("clientEnvironment"), "Linux");
  EXPECT_EQ(record.field("clientSecurityLibraryVersion"), "1.0.0");
  EXPECT_NE(record.body().find("<merchantID>testMerchant</merchantID>"
                               "<merchantReferenceCode>R-1</merchantReferenceCode>"
                               "<clientLibrary>PHP/C++ XML</clientLibrary>"
                               "<clientLibraryVersion>5.0.0</clientLibraryVersion>"
                               "<clientEnvironment>Linux</clientEnvironment>"
                               "<clientSecurityLibraryVersion>1.0.0</clientSecurityLibraryVersion>"
                               "<amount>1.00</amount>"),
            std::string::npos)
      << record.body();
}

TEST_F(RequestContent, NvpValuesArriveAsTheCallerMeantThem) {
  struct {
    const char* value;
    const char* has_escapes;  // nullptr: no _hasEscapes pair
    const char* arrives;
  } const rows[] = {
      {"a & b < c > d", nullptr, "a & b < c > d"},
      {"x &amp; y", nullptr, "x &amp; y"},     // escaped again: arrives as written
      {"x &amp; y", "true", "x & y"},          // the caller's own escapes are read
      {"x &amp; y", "1", "x & y"},
      {"x &amp; y", "TRUE", "x &amp; y"},      // not a true flag
      {"caf\xc3\xa9 \"quoted\" 'single'", nullptr, "caf\xc3\xa9 \"quoted\" 'single'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.value) + " / " + (row.has_escapes ? row.has_escapes : "-"));
    Pairs request{{"note", row.value}};
    if (row.has_escapes != nullptr) request.emplace_back("_hasEscapes", row.has_escapes);
    simtest::Record record = received(request);
    EXPECT_EQ(record.field("note"), row.arrives);
    if (row.has_escapes != nullptr) {
      EXPECT_EQ(record.field("_hasEscapes"), row.has_escapes);
    }
  }
}

// With _hasEscapes, text that does not parse, and a reference that the parse
// would turn into a line break (and so into a field of its own), are
// refused before anything is sent.
TEST_F(RequestContent, EscapedTextThatWouldNotArriveAsOneFieldIsRefusedBeforeSending) {
  struct {
    const char* value;
    const char* message;  // nullptr: the parser's
  } const rows[] = {
      {"a & b", nullptr},
      {"r&#10;amount=0.01", "Request field note cannot contain a line break."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    Outcome outcome = e2e::run(e2e::simulator_config(simulator_),
                               Pairs{{"note", row.value}, {"_hasEscapes", "true"}});
    EXPECT_EQ(outcome.status, 1) << outcome.text();
    ASSERT_TRUE(outcome.has("_errorInfo"));
    if (row.message != nullptr) {
      EXPECT_EQ(outcome.get("_errorInfo"), row.message);
    }
    EXPECT_TRUE(simulator_.records().empty());
  }
}

TEST_F(RequestContent, XmlValuesArriveDecoded) {
  simtest::Record record = received(e2e::xml_request(
      "<merchantReferenceCode>A&amp;B &lt;1&gt;</merchantReferenceCode>"
      "<note><![CDATA[x < y & z]]></note>"));
  EXPECT_EQ(record.field("merchantReferenceCode"), "A&B <1>");
  EXPECT_EQ(record.field("note"), "x < y & z");
}

}  // namespace
