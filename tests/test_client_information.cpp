// The client-information fields: pairs of the request map in the NVP form,
// elements placed under the caller's requestMessage in the XML form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_information.h"
#include "transaction_test_support.h"

using namespace txtest;

namespace {

// The order matters: the failure test takes a field's index here as its place in the setting
// order, so fields before a reported one must be set and those after it untouched.
const char* const FIELDS[] = {"clientLibrary", "clientLibraryVersion", "clientEnvironment",
                              "clientSecurityLibraryVersion"};

// Bytes of all names and values, as the map's total length must count them.
int pair_bytes(TarvMap* map) {
  // Sums strlen of every name and value, so amount=12.50 counts 6+5=11. Tests compare the sum with
  // request->total_length, which must therefore change by the length difference whenever a value
  // is joined.
  int bytes = 0;
  const char* name = nullptr;
  const char* value = nullptr;
  // Iteration ends when the map hands back a null name.
  for (tarv_get_first(map, &name, &value); name != nullptr; tarv_get_next(map, &name, &value))
    bytes += static_cast<int>(strlen(name) + strlen(value));
  return bytes;
}

using ClientInformationNvp = TransactionFixture;

// Each case starts from a map holding only amount plus its preset pairs; the expected values
// follow FIELDS order. A preset value comes first, then a slash, then the library's own, so "PHP"
// becomes "PHP/C++ NVP". An empty preset still gets the slash, giving "/C++ NVP".
TEST_F(ClientInformationNvp, CallersValuesComeFirstJoinedBySlash) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> preset;
    std::vector<const char*> expected;
  } cases[] = {
      {"a C caller", {}, {"C++ NVP", "5.0.0", "Linux", "1.0.0"}},
      {"the PHP binding",
       {{"clientLibrary", "PHP"}, {"clientLibraryVersion", "5.0.0"}},
       {"PHP/C++ NVP", "5.0.0/5.0.0", "Linux", "1.0.0"}},
      {"every field preset, one empty",
       {{"clientLibrary", ""}, {"clientLibraryVersion", "a"}, {"clientEnvironment", "b"},
        {"clientSecurityLibraryVersion", "c"}},
       {"/C++ NVP", "a/5.0.0", "b/Linux", "c/1.0.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's map is replaced for each case, and transaction.request must be pointed at the
    // new one, or the call would use the destroyed map.
    tarv_destroy_map(request);
    request = tarv_create_map();
    transaction.request = request;
    // An unrelated pair, so a count of 5 shows the four fields were added beside it and no
    // duplicates were made.
    tarv_add(request, "amount", "12.50");
    for (const auto& pair : c.preset) tarv_add(request, pair.first, pair.second);

    ASSERT_EQ(set_client_information(&transaction), 0);
    // values_of lists every pair of a name, so a one-element vector proves a preset pair was
    // rewritten in place rather than a second pair added.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(values_of(request, FIELDS[i]), std::vector<std::string>{c.expected[i]});
    EXPECT_EQ(tarv_get_count(request), 5);
    EXPECT_EQ(request->total_length, pair_bytes(request));
    // The serialised map puts each pair on a name=value line ending in a line feed; the joined
    // value must show up there too, not only through tarv_get.
    xmltest::CText text(tarv_create_map_string(request));
    ASSERT_TRUE(text);
    EXPECT_NE(std::string(text.get()).find(std::string("clientLibrary=") + c.expected[0] + "\n"),
              std::string::npos);
  }
  // Success leaves no error entry in the reply.
  EXPECT_EQ(tarv_get_count(reply), 0);
}

// There is no check for an earlier join: a second call appends again, PHP -> PHP/C++ NVP ->
// PHP/C++ NVP/C++ NVP, and unset fields become "5.0.0" then "5.0.0/5.0.0".
TEST_F(ClientInformationNvp, EveryTransactionAppendsAgainToTheSameMap) {
  tarv_add(request, "clientLibrary", "PHP");
  ASSERT_EQ(set_client_information(&transaction), 0);
  ASSERT_EQ(set_client_information(&transaction), 0);
  EXPECT_STREQ(tarv_get(request, "clientLibrary"), "PHP/C++ NVP/C++ NVP");
  EXPECT_STREQ(tarv_get(request, "clientLibraryVersion"), "5.0.0/5.0.0");
  EXPECT_STREQ(tarv_get(request, "clientSecurityLibraryVersion"), "1.0.0/1.0.0");
  EXPECT_EQ(request->total_length, pair_bytes(request));
}

// With two pairs of one name, only the one tarv_add added last is joined; the older keeps its
// value and both stay in the map.
TEST_F(ClientInformationNvp, OnlyTheNewestOfTwoPairsReceivesTheValue) {
  tarv_add(request, "clientLibrary", "older");
  tarv_add(request, "clientLibrary", "newer");
  ASSERT_EQ(set_client_information(&transaction), 0);
  EXPECT_EQ(values_of(request, "clientLibrary"),
            (std::vector<std::string>{"newer/C++ NVP", "older"}));
  EXPECT_EQ(request->total_length, pair_bytes(request));
}

// Whichever allocation fails, either every field is set, or the first field
// that could not be set is reported, those before it are set and it is not
// (a preset pair keeps its value), and nothing after it is touched.
TEST_F(ClientInformationNvp, AFieldThatCannotBeSetIsReported) {
  // Runs without and with preset fields, since a failed join of a preset value must leave it as
  // "mine".
  for (bool preset : {false, true}) {
    bool some_failed = false;
    // Fails each allocation in turn. Once n passes the number of allocations the call makes, the
    // call succeeds, so the loop covers both outcomes.
    for (long n = 1; n <= 40; ++n) {
      SCOPED_TRACE(testing::Message() << "preset " << preset << ", allocation " << n);
      restart();
      if (preset)
        for (const char* field : FIELDS) tarv_add(request, field, "mine");
      // Injection is switched off right after the call, so the checks below, which may allocate,
      // are not hit by it.
      tarv_fail_nth_allocation(n);
      const int status = set_client_information(&transaction);
      tarv_fail_nth_allocation(0);
      // The length must match the pairs even after a partial failure.
      EXPECT_EQ(request->total_length, pair_bytes(request));
      if (status == 0) {
        EXPECT_EQ(tarv_get_count(reply), 0);
        for (const char* field : FIELDS) EXPECT_NE(tarv_get(request, field), nullptr);
        continue;
      }
      // A failure returns 1 and adds exactly one reply entry.
      some_failed = true;
      ASSERT_EQ(status, 1);
      ASSERT_EQ(tarv_get_count(reply), 1);
      int failed = 0;
      // Finds the failed field's index by matching "Failed to set <field>."; the ASSERT_LT stops
      // the test if the message names none of the four.
      while (error_info() != std::string("Failed to set ") + FIELDS[failed] + ".") {
        ASSERT_LT(++failed, 4) << error_info();
      }
      for (int i = 0; i < 4; ++i) {
        const char* value = tarv_get(request, FIELDS[i]);
        if (i < failed) {
          // Fields before the failed one must hold a value the call set, not a missing one and not
          // the preset "mine".
          EXPECT_TRUE(value != nullptr && strcmp(value, "mine") != 0) << FIELDS[i];
        } else if (preset) {
          EXPECT_STREQ(value, "mine") << FIELDS[i];
        } else {
          EXPECT_EQ(value, nullptr) << FIELDS[i];
        }
      }
    }
    // Guards against an allocation limit too small to make any run fail.
    EXPECT_TRUE(some_failed);
  }
}

class ClientInformationXml : public TransactionFixture {
 protected:
  // Sets the fields in the document and returns its requestMessage (the first
  // of the namespace) as serialised.
  std::string placed(const std::string& document, int expected_status = 0) {
    use_xml(document);
    use_namespace();
    EXPECT_EQ(set_client_information(&transaction), expected_status) << error_info();
    xercesc::DOMNode* message = tarv_get_node(transaction.request_document, xmltest::X(NS),
                                              nullptr, xmltest::X("requestMessage"));
    return message != nullptr ? xmltest::serialized(message) : "(none)";
  }
};

// The namespace is a parameter so a test can build a message outside NS, which the lookup then
// does not find.
std::string message_of(const std::string& content, const char* ns = NS) {
  return std::string("<requestMessage xmlns=\"") + ns + "\">" + content + "</requestMessage>";
}

// The four elements in FIELDS order with the XML form's own values; taking the substring from
// <clientLibraryVersion> gives the last three.
const std::string FOUR =
    "<clientLibrary>C++ XML</clientLibrary><clientLibraryVersion>5.0.0</clientLibraryVersion>"
    "<clientEnvironment>Linux</clientEnvironment>"
    "<clientSecurityLibraryVersion>1.0.0</clientSecurityLibraryVersion>";

// Placement order: right after merchantReferenceCode, else after merchantID, else as the message's
// first children. Only direct children of requestMessage count as anchors, as the last case shows.
TEST_F(ClientInformationXml, FieldsFollowTheMerchantReferenceElseTheMerchantIdElseOpenTheMessage) {
  const struct {
    const char* what;
    std::string content;
    std::string expected;
  } cases[] = {
      {"merchant reference",
       "<merchantID>m</merchantID><merchantReferenceCode>r</merchantReferenceCode><item>1</item>",
       "<merchantID>m</merchantID><merchantReferenceCode>r</merchantReferenceCode>" + FOUR +
           "<item>1</item>"},
      {"merchant id", "<item>1</item><merchantID>m</merchantID><total>2</total>",
       "<item>1</item><merchantID>m</merchantID>" + FOUR + "<total>2</total>"},
      {"neither", "<item>1</item>", FOUR + "<item>1</item>"},
      {"anchor of another parent is no anchor", "<item><merchantID>m</merchantID></item>",
       FOUR + "<item><merchantID>m</merchantID></item>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    EXPECT_EQ(placed(message_of(c.content)), message_of(c.expected));
    EXPECT_EQ(tarv_get_count(reply), 0);
  }
}

// Added elements reuse the message's prefix and namespace rather than declaring a default one.
TEST_F(ClientInformationXml, NewElementsTakeThePrefixOfTheMessage) {
  const std::string document = std::string("<t:requestMessage xmlns:t=\"") + NS +
                               "\"><t:merchantID>m</t:merchantID></t:requestMessage>";
  EXPECT_EQ(placed(document),
            std::string("<t:requestMessage xmlns:t=\"") + NS +
                "\"><t:merchantID>m</t:merchantID><t:clientLibrary>C++ XML</t:clientLibrary>"
                "<t:clientLibraryVersion>5.0.0</t:clientLibraryVersion>"
                "<t:clientEnvironment>Linux</t:clientEnvironment>"
                "<t:clientSecurityLibraryVersion>1.0.0</t:clientSecurityLibraryVersion>"
                "</t:requestMessage>");
}

// The request map's value is joined into the element but the map itself is not changed, and fields
// absent from it are not added to it.
TEST_F(ClientInformationXml, CallersMapValueIsJoinedAndTheMapLeftAsItWas) {
  tarv_add(request, "clientLibrary", "PHP");
  EXPECT_EQ(placed(message_of("<merchantID>m</merchantID>")),
            message_of("<merchantID>m</merchantID><clientLibrary>PHP/C++ XML</clientLibrary>" +
                       FOUR.substr(FOUR.find("<clientLibraryVersion>"))));
  EXPECT_EQ(values_of(request, "clientLibrary"), std::vector<std::string>{"PHP"});
  EXPECT_EQ(tarv_get(request, "clientEnvironment"), nullptr);
}

TEST_F(ClientInformationXml, ExistingElementsOfTheCaller) {
  // A text is replaced, and the following fields go to the end.
  EXPECT_EQ(placed(message_of("<merchantID>m</merchantID><clientLibrary>mine</clientLibrary>"
                              "<item>1</item>")),
            message_of("<merchantID>m</merchantID><clientLibrary>C++ XML</clientLibrary>"
                       "<item>1</item>" +
                       FOUR.substr(FOUR.find("<clientLibraryVersion>"))));
  // The fixture must be reset before the second document is placed.
  restart();
  // An empty element stays, and a second one is placed after the anchor.
  EXPECT_EQ(placed(message_of("<merchantID>m</merchantID><item>1</item><clientLibrary/>")),
            message_of("<merchantID>m</merchantID>" + FOUR + "<item>1</item><clientLibrary/>"));
}

// Each case expects status 1 and one reply entry whose text names the field that failed.
TEST_F(ClientInformationXml, FailuresNameTheFieldThatCouldNotBeSet) {
  const struct {
    const char* what;
    std::string document;
    const char* name;  // a request map pair set first, or NULL
    const char* value;
    const char* message;
  } cases[] = {
      {"no requestMessage in the namespace", message_of("<merchantID>m</merchantID>", "urn:other"),
       nullptr, nullptr, "Failed to set clientLibrary."},
      {"a byte above 0x7F", message_of("<merchantID>m</merchantID>"), "clientEnvironment",
       "caf\xc3\xa9", "Failed to set clientEnvironment."},
      {"a text followed by a comment",
       message_of("<clientLibrary>mine<!-- note --></clientLibrary><item>1</item>"), nullptr,
       nullptr, "Failed to set clientLibraryVersion."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    // A map pair is added only for the case that needs one, here a non-ASCII clientEnvironment
    // value.
    if (c.name != nullptr) tarv_add(request, c.name, c.value);
    placed(c.document, 1);
    EXPECT_EQ(tarv_get_count(reply), 1);
    EXPECT_EQ(error_info(), c.message);
  }
}

}  // namespace
