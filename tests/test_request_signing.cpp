// sign_request: the signed envelope in both request forms, verified by
// xmlsec1; the signer's failures; and the REQUEST log entries, which never
// show a maskable value while the text sent keeps every one.
#include <gtest/gtest.h>

#include <string>

#include "client_information.h"
#include "soap_envelope.h"
#include "transaction_test_support.h"

using namespace txtest;
using signertest::NS_DSIG;
using signertest::NS_SOAP;

namespace {

const char* const CARD_NUMBER = "4111222233334444";
const char* const CARD_MIDDLE = "22223333";
const char* const VERIFICATION_VALUE = "987";

const std::string XML_REQUEST = std::string("<requestMessage xmlns=\"") + NS +
                                "\"><merchantID>merchant7</merchantID><cardNumber>" +
                                CARD_NUMBER + "</cardNumber><cardVerificationValue>" +
                                VERIFICATION_VALUE + "</cardVerificationValue></requestMessage>";

class SignRequest : public TransactionFixture {
 protected:
  // The request of the chosen form with a card number and a verification
  // value, settled and with its client information, as initialize leaves it.
  void prepare(bool xml) {
    if (xml) {
      use_xml(XML_REQUEST);
    } else {
      tarv_add(request, "cardNumber", CARD_NUMBER);
      tarv_add(request, "cardVerificationValue", VERIFICATION_VALUE);
    }
    settle();
    ASSERT_EQ(set_client_information(&transaction), 0);
  }

  std::string sent() const {
    return transaction.signed_request != nullptr ? transaction.signed_request : "";
  }

  // The text of the first element of that name in the signed envelope.
  static std::string text_of(const std::string& envelope, const char* ns, const char* name) {
    xmltest::Document document = signertest::parse_strictly(envelope);
    if (!document) return "(not XML)";
    xercesc::DOMNodeList* list = document->getElementsByTagNameNS(xmltest::X(ns), xmltest::X(name));
    if (list->getLength() == 0) return "(none)";
    return signertest::str(list->item(0)->getTextContent());
  }
};

TEST_F(SignRequest, BothFormsAreSignedAndVerifyWithTheRequestInTheBody) {
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "XML form" : "NVP form");
    restart();
    prepare(xml);
    ASSERT_EQ(sign_request(&transaction), 0) << error_info();
    EXPECT_EQ(tarv_get_count(reply), 0);
    EXPECT_TRUE(signertest::verifies(sent())) << sent();
    const char* element = xml ? "requestMessage" : "nvpRequest";
    const std::string body = text_of(sent(), NS, element);
    EXPECT_NE(body.find(CARD_NUMBER), std::string::npos) << body;
    EXPECT_NE(body.find(xml ? "C++ XML" : "clientLibrary=C++ NVP"), std::string::npos) << body;
  }
}

TEST_F(SignRequest, SignerFailuresGiveTheirCodeInHexadecimal) {
  const struct {
    const char* key_file;
    const char* password;
    const char* message;
  } cases[] = {
      {"modern.p12", "wrong-pass", "Failed to sign the document (0xD06)."},
      {"missing.p12", signertest::kPassword, "Failed to sign the document (0x746)."},
      {"damaged.p12", signertest::kPassword, "Failed to sign the document (0x5A03)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_file);
    restart();
    tarv_add(config, TARV_C_KEY_FILENAME, c.key_file);
    tarv_add(config, TARV_C_PASSWORD, c.password);
    enable_log(true);
    prepare(false);
    make_log_ready();
    EXPECT_EQ(sign_request(&transaction), 1);
    EXPECT_EQ(transaction.signed_request, nullptr);
    ASSERT_EQ(tarv_get_count(reply), 1);
    const std::string message = error_info();
    EXPECT_EQ(message, c.message);
    // With the signed message logged there is no REQUEST entry before the signature.
    const std::string log = log_text();
    EXPECT_EQ(log.find("REQUEST"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR      > " + message), std::string::npos) << log;
  }
}

// An envelope above 4 MiB is refused before it is logged or signed, in both
// forms; one just below the bound is signed (in the NVP form: a long
// attribute would cost the sanitizer builds a minute).
TEST_F(SignRequest, AnEnvelopeAboveTheBoundIsRefusedBeforeItIsSigned) {
  const size_t BOUND = size_t{4} << 20;
  const struct {
    bool xml;
    bool above;
  } cases[] = {{false, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xml ? "XML form" : "NVP form") + (c.above ? ", above" : ", below"));
    restart();
    enable_log(false);
    // About 1.5 KB of envelope besides the value.
    const std::string value(c.above ? BOUND : BOUND - 4096, 'v');
    if (c.xml) {
      use_xml(std::string("<requestMessage xmlns=\"") + NS + "\"><note a=\"" + value +
              "\"/></requestMessage>");
    } else {
      tarv_add(request, "note", value.c_str());
    }
    settle();
    ASSERT_EQ(set_client_information(&transaction), 0);
    make_log_ready();
    if (!c.above) {
      EXPECT_EQ(sign_request(&transaction), 0) << error_info();
      continue;
    }
    EXPECT_EQ(sign_request(&transaction), 1);
    EXPECT_EQ(transaction.signed_request, nullptr);
    EXPECT_EQ(error_info(), "Request envelope exceeds the limit of 4194304 bytes.");
    const std::string log = log_text();
    EXPECT_EQ(log.find("REQUEST"), std::string::npos);
    EXPECT_NE(log.find("ERROR      > Request envelope exceeds"), std::string::npos);
  }
}

TEST_F(SignRequest, LogEntriesShowNoMaskableValueWhileTheSentTextKeepsThem) {
  for (bool xml : {false, true}) {
    for (bool signed_messages : {false, true}) {
      SCOPED_TRACE(std::string(xml ? "XML form" : "NVP form") +
                   (signed_messages ? ", signed messages logged" : ""));
      restart();
      enable_log(signed_messages);
      prepare(xml);
      make_log_ready();
      ASSERT_EQ(sign_request(&transaction), 0) << error_info();
      ASSERT_TRUE(signertest::verifies(sent()));
      EXPECT_NE(sent().find(CARD_NUMBER), std::string::npos);

      const std::string log = log_text();
      const size_t entry = log.find("REQUEST   ");
      ASSERT_NE(entry, std::string::npos) << log;
      EXPECT_EQ(log.find("REQUEST   ", entry + 1), std::string::npos) << log;
      EXPECT_EQ(log.find(CARD_MIDDLE), std::string::npos) << log;
      // Three digits may occur anywhere (time, thread id, token): look for
      // the value where it stands.
      for (const std::string& clear : {std::string("=") + VERIFICATION_VALUE + "\n",
                                       std::string(">") + VERIFICATION_VALUE + "<"})
        EXPECT_EQ(log.find(clear), std::string::npos) << log;
      EXPECT_EQ(log.find(signertest::kPassword), std::string::npos) << log;
      EXPECT_NE(log.find("4111xxxxxxxx4444"), std::string::npos) << log;
      EXPECT_NE(log.find("merchant7"), std::string::npos) << log;  // a safe field
      EXPECT_NE(log.find("C++ "), std::string::npos) << log;

      const std::string logged = log.substr(entry);
      if (signed_messages) {
        EXPECT_NE(logged.find("BinarySecurityToken"), std::string::npos) << logged;
        // The digest and signature of the Body would let guesses be tested.
        for (const char* name : {"DigestValue", "SignatureValue"}) {
          const std::string value = text_of(sent(), NS_DSIG, name);
          EXPECT_EQ(logged.find(value), std::string::npos) << name;
          EXPECT_NE(logged.find(std::string(value.size(), 'x')), std::string::npos) << name;
        }
      } else {
        EXPECT_EQ(logged.find("Envelope"), std::string::npos) << logged;
      }
    }
  }
}

}  // namespace
