// Masking of whole message texts for the log: what the trace and the
// diagnostic entries show of a signed request or a reply as it went over the
// wire.
#include <gtest/gtest.h>

#include <string>

#include "masking.h"
#include "xml_test_support.h"

namespace {

using xmltest::CText;
using xmltest::str;

const char kCardNumber[] = "4111111111111111";

std::string masked(SafeFields::MessageType type, const std::string& text) {
  CText result(tarv_mask_message_text(type, text.c_str()));
  return str(result);
}

std::string envelope(const std::string& header, const std::string& body) {
  return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header>" + header +
         "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
}

TEST(MessageMasking, NvpLinesAreMaskedPairByPair) {
  const std::string request = envelope(
      "<token>MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA</token>",
      std::string("<nvpRequest xmlns=\"urn:x\">merchantReferenceCode=order-77\ncardNumber=") +
          kCardNumber + "\ncardVerificationValue=737\nnot a pair 1234567\n_hasEscapes=true\n"
          "fish=a &amp; b</nvpRequest>");
  const std::string text = masked(SafeFields::REQUEST, request);
  EXPECT_NE(text.find("merchantReferenceCode=order-77\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cardNumber=4111xxxxxxxx1111\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cardVerificationValue=xxx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nxxxxxxxxxxxxxxxxxx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("_hasEscapes=xxxx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("fish=xxxxx<"), std::string::npos) << text;
  // The rest of the envelope is no field's value: masked whole, the markup stays.
  EXPECT_NE(text.find("<token>" + std::string(44, 'x') + "</token>"), std::string::npos) << text;
  EXPECT_NE(text.find("<s:Body><nvpRequest xmlns=\"urn:x\">"), std::string::npos) << text;
}

TEST(MessageMasking, ReplyGroupIsUsedForWhatTheGatewaySent) {
  const std::string reply = envelope(
      "", "<c:nvpReply xmlns:c=\"urn:x\">requestId=0123456789012\ndecision=ACCEPT\n"
          "merchantReferenceCode=order-77</c:nvpReply>");
  const std::string as_reply = masked(SafeFields::REPLY, reply);
  EXPECT_NE(as_reply.find("requestId=0123456789012\ndecision=ACCEPT\n"), std::string::npos)
      << as_reply;
  // Taken for a request, the reply element is no message element: masked whole.
  const std::string as_request = masked(SafeFields::REQUEST, reply);
  EXPECT_EQ(as_request.find("ACCEPT"), std::string::npos) << as_request;
}

TEST(MessageMasking, MessageElementIsMaskedByFieldPath) {
  const std::string request =
      envelope("", std::string("<requestMessage xmlns=\"urn:x\"><merchantReferenceCode>order-77"
                               "</merchantReferenceCode><card><cardNumber>") +
                       kCardNumber +
                       "</cardNumber></card><authorizeCard><run>true</run></authorizeCard>"
                       "</requestMessage>");
  const std::string text = masked(SafeFields::REQUEST, request);
  EXPECT_NE(text.find("<merchantReferenceCode>order-77</merchantReferenceCode>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<cardNumber>4111xxxxxxxx1111</cardNumber>"), std::string::npos) << text;
  EXPECT_NE(text.find("<run>true</run>"), std::string::npos) << text;
}

TEST(MessageMasking, AnythingElseIsMaskedWhole) {
  // A fault's string and detail are free text: the value rule would keep a
  // value the gateway quotes at either end, so nothing of them is kept.
  const std::string fault = envelope(
      "", "<s:Fault><faultcode>c:ServerError</faultcode><faultstring>card verification value "
          "7319</faultstring><detail kind=\"cv 7319\"><cardNumber>" + std::string(kCardNumber) +
          "</cardNumber><!-- 7319 --><?pi 7319?></detail></s:Fault>");
  const std::string text = masked(SafeFields::REPLY, fault);
  EXPECT_EQ(text.find("7319"), std::string::npos) << text;
  EXPECT_EQ(text.find("4111"), std::string::npos) << text;
  for (const std::string& whole :
       {"<faultcode>" + std::string(13, 'x') + "</faultcode>",
        "<faultstring>" + std::string(28, 'x') + "</faultstring>",
        "kind=\"" + std::string(7, 'x') + "\"", "<cardNumber>" + std::string(16, 'x') + "<",
        "<!--" + std::string(6, 'x') + "-->"})
    EXPECT_NE(text.find(whole), std::string::npos) << whole << " in " << text;

  const std::string twice = envelope(
      "", std::string("<nvpReply>cardNumber=") + kCardNumber + "</nvpReply><nvpReply>cardNumber=" +
              kCardNumber + "</nvpReply>");
  const std::string both = masked(SafeFields::REPLY, twice);
  EXPECT_EQ(both.find(kCardNumber), std::string::npos) << both;
  // The first is masked as pairs, the second as a text of no field, and both
  // stay where they were.
  EXPECT_NE(both.find("<s:Body><nvpReply>cardNumber=4111xxxxxxxx1111</nvpReply><nvpReply>"),
            std::string::npos)
      << both;
}

TEST(MessageMasking, TextThatCannotBeParsedIsMaskedWhole) {
  const std::string doctype = "<!DOCTYPE a [<!ENTITY e \"x\">]><a>" + std::string(kCardNumber) +
                              "</a>";
  for (const std::string& text :
       {std::string("<cardNumber>") + kCardNumber, std::string("cardNumber=") + kCardNumber,
        doctype, std::string("")}) {
    EXPECT_EQ(masked(SafeFields::REQUEST, text), std::string(text.size(), 'x')) << text;
  }
}

TEST(MessageMasking, KeptBytesOutsideAsciiMaskTheLinesWhole) {
  // "é" in a kept end of the value cannot go back into the document as
  // ASCII; the whole text is then masked rather than shown.
  const std::string reply =
      envelope("", "<nvpReply>decision=ACCEPT\nholderName=\xc3\xa9lodie-martin-xx</nvpReply>");
  const std::string text = masked(SafeFields::REPLY, reply);
  EXPECT_EQ(text.find("ACCEPT"), std::string::npos) << text;
  EXPECT_EQ(text.find("martin"), std::string::npos) << text;
  EXPECT_NE(text.find("<nvpReply>xxxxxxxx"), std::string::npos) << text;
}

}  // namespace
