// Masking of whole message texts for the log: what the trace and the
// diagnostic entries show of a signed request or a reply as it went over the
// wire.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "masking.h"
#include "xml_test_support.h"

namespace {

using xmltest::CText;
using xmltest::str;
using xmltest::X;

const char kCardNumber[] = "4111111111111111";
// The transaction's namespace in these tests.
const char kNamespace[] = "urn:x";

std::string masked(SafeFields::MessageType type, const std::string& text,
                   const char* ns = kNamespace) {
  if (ns == nullptr) {
    CText result(tarv_mask_message_text(type, nullptr, text.c_str()));
    return str(result);
  }
  CText result(tarv_mask_message_text(type, X(ns), text.c_str()));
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
          "proxyPassword=pw-0123456789-pw\nfish=a &amp; b</nvpRequest>");
  const std::string text = masked(SafeFields::REQUEST, request);
  EXPECT_NE(text.find("merchantReferenceCode=order-77\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cardNumber=4111xxxxxxxx1111\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cardVerificationValue=xxx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nxxxxxxxxxxxxxxxxxx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("_hasEscapes=xxxx\n"), std::string::npos) << text;
  EXPECT_NE(text.find("proxyPassword=" + std::string(16, 'x') + "\n"), std::string::npos) << text;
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
  // value the gateway quotes at either end, so nothing of them is kept. The
  // fault code is the gateway's own name for the fault.
  const std::string fault = envelope(
      "", "<s:Fault><faultcode>c:ServerError</faultcode><faultstring>card verification value "
          "7319</faultstring><detail kind=\"cv 7319\"><cardNumber>" + std::string(kCardNumber) +
          "</cardNumber><!-- 7319 --><?pi 7319?></detail></s:Fault>");
  const std::string text = masked(SafeFields::REPLY, fault);
  EXPECT_EQ(text.find("7319"), std::string::npos) << text;
  EXPECT_EQ(text.find("4111"), std::string::npos) << text;
  for (const std::string& whole :
       {std::string("<faultcode>c:ServerError</faultcode>"),
        "<faultstring>" + std::string(28, 'x') + "</faultstring>",
        "kind=\"" + std::string(7, 'x') + "\"", "<cardNumber>" + std::string(16, 'x') + "<",
        "<!--" + std::string(6, 'x') + "-->"})
    EXPECT_NE(text.find(whole), std::string::npos) << whole << " in " << text;

  const std::string twice = envelope(
      "", std::string("<nvpReply xmlns=\"urn:x\">cardNumber=") + kCardNumber +
              "</nvpReply><nvpReply xmlns=\"urn:x\">cardNumber=" + kCardNumber + "</nvpReply>");
  const std::string both = masked(SafeFields::REPLY, twice);
  EXPECT_EQ(both.find(kCardNumber), std::string::npos) << both;
  // The first is masked as pairs, the second as a text of no field, and both
  // stay where they were.
  EXPECT_NE(both.find("<s:Body><nvpReply xmlns=\"urn:x\">cardNumber=4111xxxxxxxx1111</nvpReply>"
                      "<nvpReply xmlns=\"urn:x\">xxxx"),
            std::string::npos)
      << both;
}

// Only the message element where the protocol puts it, the Body's first
// element child in the transaction's namespace, is read field by field. The
// same names anywhere else are free text: a decision or the end of an error
// text there may quote anything.
TEST(MessageMasking, MessageNamesElsewhereAreMaskedWhole) {
  const std::string quoting_lines =
      "decision=7319\nerrorText=declined, card verification value 7319";
  const std::string nvp = "<c:nvpReply xmlns:c=\"urn:x\">" + quoting_lines + "</c:nvpReply>";
  const std::string message =
      "<c:replyMessage xmlns:c=\"urn:x\"><c:decision>7319</c:decision></c:replyMessage>";
  const std::string fault_with = "<s:Fault><faultcode>c:ServerError</faultcode>";
  const struct {
    const char* name;
    std::string text;
    const char* ns;
  } cases[] = {
      {"nvpReply in a fault's detail",
       envelope("", fault_with + "<detail>" + nvp + "</detail></s:Fault>"), kNamespace},
      {"replyMessage in a fault's detail",
       envelope("", fault_with + "<detail>" + message + "</detail></s:Fault>"), kNamespace},
      {"nvpReply in a fault's string",
       envelope("", fault_with + "<faultstring>" + nvp + "</faultstring></s:Fault>"), kNamespace},
      {"nvpReply in the header", envelope(nvp, "<c:other xmlns:c=\"urn:x\"/>"), kNamespace},
      {"nvpReply after the Body's first element",
       envelope("", "<c:other xmlns:c=\"urn:x\"/>" + nvp), kNamespace},
      {"nvpReply in another namespace", envelope("", nvp), "urn:y"},
      {"replyMessage in another namespace", envelope("", message), "urn:y"},
      {"nvpReply without a transaction namespace", envelope("", nvp), nullptr},
      {"nvpReply inside the reply message",
       envelope("", "<c:replyMessage xmlns:c=\"urn:x\">" + nvp + "</c:replyMessage>"), kNamespace},
      {"nvpReply outside an envelope",
       "<s:Body xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">" + nvp + "</s:Body>",
       kNamespace},
  };
  for (const auto& c : cases) {
    const std::string text = masked(SafeFields::REPLY, c.text, c.ns);
    EXPECT_EQ(text.find("7319"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.find("decline"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.rfind('<', 0), 0u) << c.name << ": the markup stays: " << text;
  }
  // In its place the same element is read pair by pair.
  const std::string in_place = masked(SafeFields::REPLY, envelope("", nvp));
  EXPECT_NE(in_place.find("decision=7319\nerrorText=declxxxx"), std::string::npos) << in_place;
}

TEST(MessageMasking, RequestElementsInsideTheRequestMessageAreMaskedWhole) {
  // An XML request may hold an element of a message's name: it is a text of
  // the request document, not a list of pairs.
  const std::string request = envelope(
      "", std::string("<requestMessage xmlns=\"urn:x\"><merchantReferenceCode>order-77"
                      "</merchantReferenceCode><nvpRequest>merchantReferenceCode=") +
              kCardNumber + "</nvpRequest></requestMessage>");
  const std::string text = masked(SafeFields::REQUEST, request);
  EXPECT_NE(text.find("<merchantReferenceCode>order-77</merchantReferenceCode>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<nvpRequest>" + std::string(38, 'x') + "</nvpRequest>"), std::string::npos)
      << text;
}

// A fault's code and the requestID in the transaction's namespace, which
// the reply map takes as _faultCode and _faultRequestID, stay readable; the
// rest of the fault stays masked whole.
TEST(MessageMasking, FaultKeepsItsCodeAndRequestId) {
  const std::string fault = envelope(
      "", "<s:Fault xmlns:c=\"urn:x\"><faultcode>c:ServerError</faultcode><faultstring>card "
          "7319</faultstring><detail><c:requestID>0123456789012345</c:requestID>"
          "<c:reasonCode>7319</c:reasonCode></detail></s:Fault>");
  const std::string text = masked(SafeFields::REPLY, fault);
  EXPECT_NE(text.find("<faultcode>c:ServerError</faultcode><faultstring>xxxxxxxxx</faultstring>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<c:requestID>0123456789012345</c:requestID><c:reasonCode>xxxx<"),
            std::string::npos)
      << text;

  const struct {
    const char* name;
    std::string text;
    SafeFields::MessageType type;
    const char* hidden;
  } hidden_cases[] = {
      // Read as a request, nothing is a fault's reference.
      {"a request", fault, SafeFields::REQUEST, "ServerError"},
      // No fault in the Body: a faultcode elsewhere is free text.
      {"no fault", envelope("<faultcode>c:ServerError</faultcode>", "<c:x xmlns:c=\"urn:x\"/>"),
       SafeFields::REPLY, "ServerError"},
      // A requestID in another namespace is not the one the reply map takes.
      {"another namespace",
       envelope("", "<s:Fault><faultcode>c:E</faultcode><detail><requestID>0123456789012345"
                    "</requestID></detail></s:Fault>"),
       SafeFields::REPLY, "0123456789012345"},
      // Only a text is read as the code; a comment first is masked.
      {"comment first",
       envelope("", "<s:Fault><faultcode><!--c:Secret-->c:E</faultcode></s:Fault>"),
       SafeFields::REPLY, "Secret"},
      // Only the first child: what follows it in the element is masked.
      {"text after the code",
       envelope("", "<s:Fault><faultcode>c:E<x/>7319</faultcode></s:Fault>"), SafeFields::REPLY,
       "7319"},
  };
  for (const auto& c : hidden_cases) {
    const std::string masked_text = masked(c.type, c.text);
    EXPECT_EQ(masked_text.find(c.hidden), std::string::npos) << c.name << ": " << masked_text;
  }
}

// The message element is read as pairs only when it holds character data
// alone (text and CDATA sections): a comment, a processing instruction or a
// child element inside would join the texts around it into one line, here
// putting the card values on the safe decision's line. Such an element is
// masked whole. Its attributes are no pairs and are always masked whole.
TEST(MessageMasking, NvpElementIsReadAsPairsOnlyWhenItHoldsTextAlone) {
  const std::string quoted = std::string("card_cvNumber=9173 ") + kCardNumber;
  const std::string hidden_quote(quoted.size(), 'x');
  const struct {
    const char* name;
    SafeFields::MessageType type;
    std::string attributes;
    std::string content;
    std::string shown;  // the element's masked start tag and content
  } cases[] = {
      {"comment", SafeFields::REPLY, "", "decision=ACCEPT<!--x-->" + quoted,
       "<c:nvpReply xmlns:c=\"urn:x\">" + std::string(15, 'x') + "<!--x-->" + hidden_quote +
           "</c:nvpReply>"},
      {"processing instruction", SafeFields::REPLY, "", "decision=ACCEPT<?pi 1?>" + quoted,
       "<c:nvpReply xmlns:c=\"urn:x\">" + std::string(15, 'x') + "<?xx x?>" + hidden_quote +
           "</c:nvpReply>"},
      {"child element", SafeFields::REPLY, "", "decision=ACCEPT<c:b>" + quoted + "</c:b>",
       "<c:nvpReply xmlns:c=\"urn:x\">" + std::string(15, 'x') + "<c:b>" + hidden_quote +
           "</c:b></c:nvpReply>"},
      {"request with a comment", SafeFields::REQUEST, "",
       "merchantReferenceCode=a<!--x-->" + quoted,
       "<c:nvpRequest xmlns:c=\"urn:x\">" + std::string(23, 'x') + "<!--x-->" + hidden_quote +
           "</c:nvpRequest>"},
      {"CDATA only", SafeFields::REPLY, "", "<![CDATA[decision=ACCEPT\ncard_cvNumber=9173]]>",
       "<c:nvpReply xmlns:c=\"urn:x\">decision=ACCEPT\ncard_cvNumber=xxxx</c:nvpReply>"},
      {"text and CDATA", SafeFields::REPLY, "",
       "decision=ACC<![CDATA[EPT\ncard_accountNumber=]]>" + std::string(kCardNumber),
       "<c:nvpReply xmlns:c=\"urn:x\">decision=ACCEPT\ncard_accountNumber=4111xxxxxxxx1111"
       "</c:nvpReply>"},
      {"attributes on the element", SafeFields::REPLY,
       std::string(" card_accountNumber=\"") + kCardNumber + "\" decision=\"9173\"",
       "decision=ACCEPT",
       "<c:nvpReply xmlns:c=\"urn:x\" card_accountNumber=\"" + std::string(16, 'x') +
           "\" decision=\"xxxx\">decision=ACCEPT</c:nvpReply>"},
  };
  for (const auto& c : cases) {
    const std::string name = c.type == SafeFields::REQUEST ? "nvpRequest" : "nvpReply";
    const std::string text =
        masked(c.type, envelope("", "<c:" + name + " xmlns:c=\"urn:x\"" + c.attributes + ">" +
                                        c.content + "</c:" + name + ">"));
    EXPECT_NE(text.find(c.shown), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.find("9173"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.find(kCardNumber), std::string::npos) << c.name << ": " << text;
  }
}

// Names in markup that carry a card number, a processing instruction's
// target and a namespace address, wherever they stand in a message: in the
// request element, before the envelope, on the reply element, in a fault's
// detail. A target is masked whole, an address as the texts beside it: by the
// value rule inside the message element, whole on an nvpReply element (whose
// attributes are no pairs) and in a fault; the protocol's namespaces and the
// transaction's stay readable, and the masked copy still parses.
TEST(MessageMasking, MarkupNamesAreMaskedEverywhere) {
  const std::string card = kCardNumber;
  const std::string target = "<?pi" + card + " " + card + "?>";
  const std::string masked_target = "<?" + std::string(18, 'x') + " " + std::string(16, 'x') + "?>";
  const std::string address = " xmlns:q=\"urn:" + card + "\"";
  const std::string masked_address = " xmlns:q=\"urn:xxxxxxxxxxxx1111\"";
  const std::string address_whole = " xmlns:q=\"" + std::string(20, 'x') + "\"";
  const struct {
    const char* name;
    SafeFields::MessageType type;
    std::string text;
    std::vector<std::string> shown;
  } cases[] = {
      {"request element", SafeFields::REQUEST,
       envelope("", "<requestMessage xmlns=\"urn:x\"><?cvv737x hidden?><card xmlns:n=\"urn:pan:" +
                        card + "\"><n:accountNumber>" + card +
                        "</n:accountNumber></card></requestMessage>"),
       {"<requestMessage xmlns=\"urn:x\"><?xxxxxxx xxxxxx?>",
        "<card xmlns:n=\"urn:xxxxxxxxxxxxxxxx1111\"><n:accountNumber>4111xxxxxxxx1111<"}},
      {"nvp reply", SafeFields::REPLY,
       target + envelope("", "<c:nvpReply xmlns:c=\"urn:x\"" + address +
                                 ">decision=ACCEPT</c:nvpReply>"),
       {masked_target + "<s:Envelope", "<c:nvpReply xmlns:c=\"urn:x\"" + address_whole +
                                          ">decision=ACCEPT<"}},
      {"reply message", SafeFields::REPLY,
       envelope("", "<c:replyMessage xmlns:c=\"urn:x\"" + address + ">" + target +
                        "<q:decision>ACCEPT</q:decision></c:replyMessage>"),
       {"<c:replyMessage xmlns:c=\"urn:x\"" + masked_address + ">" + masked_target +
        "<q:decision>"}},
      {"fault's detail", SafeFields::REPLY,
       envelope("", "<s:Fault><faultcode>c:E</faultcode><detail><q:note" + address + ">" +
                        target + "</q:note></detail></s:Fault>"),
       {"<q:note" + address_whole + ">" + masked_target + "</q:note>"}},
      {"the protocol's namespaces", SafeFields::REQUEST,
       envelope("<wsse:Security xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2002/04/secext\""
                " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"/>",
                "<nvpRequest xmlns=\"urn:x\""
                " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                ">merchantReferenceCode=a</nvpRequest>"),
       {"xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"",
        "xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2002/04/secext\"",
        "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"",
        "<nvpRequest xmlns=\"urn:x\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"}},
  };
  for (const auto& c : cases) {
    const std::string text = masked(c.type, c.text);
    for (const std::string& shown : c.shown)
      EXPECT_NE(text.find(shown), std::string::npos) << c.name << ": " << shown << " in " << text;
    for (const char* hidden : {kCardNumber, "pan:", "cvv", "hidden"})
      EXPECT_EQ(text.find(hidden), std::string::npos) << c.name << ": " << text;
    // Parsed again, the copy is masked as it stands: it was well-formed.
    EXPECT_EQ(masked(c.type, text).find(std::string(text.size(), 'x')), std::string::npos)
        << c.name << ": " << text;
  }
}

// A namespace address is masked as the texts beside it, since a gateway may
// echo a request value into it as into them: whole in a fault, in the
// security header and anywhere else outside the message element; by the
// value rule inside it. An address declared outside and used inside is
// declared again where it is used, masked by the rule of that place. The
// protocol's namespaces stay readable everywhere, and the copy still parses.
TEST(MessageMasking, NamespaceAddressesAreMaskedAsTheTextsBesideThem) {
  const std::string echo = "urn:echo:4111111111111111;cvv=737";
  const std::string password = "urn:pw:pwd=hunter2";
  const std::string echo_whole = "\"" + std::string(echo.size(), 'x') + "\"";
  const std::string password_whole = "\"" + std::string(password.size(), 'x') + "\"";
  const std::string fault = "<s:Fault><faultcode>c:E</faultcode><faultstring>refused</faultstring>";
  const std::string soap = "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"";
  const std::string wsse = "xmlns:wsse=\"http://schemas.xmlsoap.org/ws/2002/04/secext\"";
  const std::string wsu = "xmlns:wsu=\"http://schemas.xmlsoap.org/ws/2002/07/utility\"";
  const std::string ds = "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"";
  const std::string xsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  const std::string xml = "xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"";
  const std::string nvp_request =
      "<nvpRequest xmlns=\"urn:x\">merchantReferenceCode=a</nvpRequest>";
  const struct {
    const char* name;
    SafeFields::MessageType type;
    std::string text;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {"fault's detail", SafeFields::REPLY,
       envelope("", fault + "<detail><q:note xmlns:q=\"" + echo + "\" q:at=\"1\">1</q:note><note"
                            " xmlns=\"" + password + "\">1</note></detail></s:Fault>"),
       {"<q:note xmlns:q=" + echo_whole + " q:at=\"x\">x</q:note>",
        "<note xmlns=" + password_whole + ">x</note>"},
       {"4111", "737", "ter2"}},
      {"declared on the fault, used in its detail", SafeFields::REPLY,
       envelope("", "<s:Fault xmlns:q=\"" + password + "\"><faultcode>c:E</faultcode><detail>"
                    "<q:reason q:code=\"1\"/></detail></s:Fault>"),
       {"<s:Fault xmlns:q=" + password_whole + ">", "<detail><q:reason q:code=\"x\"/>"},
       {"ter2", "urn"}},
      {"security header", SafeFields::REQUEST,
       envelope("<wsse:Security " + wsse + "><t:Token xmlns:t=\"" + echo + "\"/></wsse:Security>",
                nvp_request),
       {"<wsse:Security " + wsse + "><t:Token xmlns:t=" + echo_whole + "/>"}, {"4111", "737"}},
      {"beside the message element", SafeFields::REQUEST,
       envelope("", "<requestMessage xmlns=\"urn:x\"/><extra xmlns=\"" + password + "\"/>"),
       {"<extra xmlns=" + password_whole + "/>"}, {"ter2"}},
      {"on the nvp element, beside its attributes", SafeFields::REQUEST,
       envelope("", "<nvpRequest xmlns=\"urn:x\" xmlns:q=\"" + echo +
                        "\">merchantReferenceCode=a</nvpRequest>"),
       {"<nvpRequest xmlns=\"urn:x\" xmlns:q=" + echo_whole + ">merchantReferenceCode=a<"},
       {"4111", "737"}},
      {"inside the message element", SafeFields::REPLY,
       envelope("", "<c:replyMessage xmlns:c=\"urn:x\"><q:decision xmlns:q=\"" + echo +
                        "\">ACCEPT</q:decision><note xmlns=\"" + password +
                        "\"/></c:replyMessage>"),
       {"<q:decision xmlns:q=\"urn:xxxxxxxxxxxxxxxxxxxxxxxxx=737\">",
        "<note xmlns=\"urn:xxxxxxxxxxter2\"/>"},
       {"4111", "hunter"}},
      {"declared on the envelope, used outside and inside the message element",
       SafeFields::REQUEST,
       "<s:Envelope " + soap + " xmlns:q=\"" + echo + "\"><s:Header><q:h q:a=\"1\"/></s:Header>"
           "<s:Body><requestMessage xmlns=\"urn:x\"><q:m>1</q:m></requestMessage></s:Body>"
           "</s:Envelope>",
       {"<s:Envelope " + soap + " xmlns:q=" + echo_whole + "><s:Header><q:h q:a=\"x\"/>",
        "<q:m xmlns:q=\"urn:xxxxxxxxxxxxxxxxxxxxxxxxx=737\">x</q:m>"},
       {"4111"}},
      {"the protocol's namespaces in a fault", SafeFields::REPLY,
       envelope("", "<s:Fault xmlns:c=\"urn:x\" " + wsu + "><faultcode>c:E</faultcode><detail " +
                        xsi + " " + xml + " xml:lang=\"en\"><ds:x " + ds + "/></detail></s:Fault>"),
       {"<s:Fault xmlns:c=\"urn:x\" " + wsu + ">", xsi, xml, "<ds:x " + ds + "/>"}, {}},
  };
  for (const auto& c : cases) {
    const std::string text = masked(c.type, c.text);
    for (const std::string& shown : c.shown)
      EXPECT_NE(text.find(shown), std::string::npos) << c.name << ": " << shown << " in " << text;
    for (const std::string& hidden : c.hidden)
      EXPECT_EQ(text.find(hidden), std::string::npos) << c.name << ": " << hidden << " in " << text;
    EXPECT_EQ(masked(c.type, text).find(std::string(text.size(), 'x')), std::string::npos)
        << c.name << ": " << text;
  }
}

// Digest and signature values are masked whole wherever they stand: many of
// them in one envelope (a signature's references and a fault's detail, one
// nested in another), each element kept with a text of x as long as its own.
TEST(MessageMasking, EverySignatureValueIsMasked) {
  const int count = 300;
  const std::string dsig = " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"";
  std::string signature = "<ds:Signature" + dsig + "><ds:SignedInfo>";
  std::string detail = "<detail" + dsig + ">";
  for (int i = 0; i < count; ++i) {
    signature += "<ds:Reference><ds:DigestValue>sig" + std::to_string(i) +
                 "digest=</ds:DigestValue></ds:Reference>";
    detail += "<ds:DigestValue>fault" + std::to_string(i) + "digest=</ds:DigestValue>";
  }
  signature += "</ds:SignedInfo><ds:SignatureValue>whole<!--c-->signature=</ds:SignatureValue>"
               "</ds:Signature>";
  detail += "<ds:DigestValue>outer<ds:DigestValue>inner=</ds:DigestValue></ds:DigestValue>";
  const std::string text = masked(
      SafeFields::REPLY,
      envelope(signature, "<s:Fault><faultcode>c:E</faultcode>" + detail + "</detail></s:Fault>"));
  EXPECT_EQ(text.find("digest"), std::string::npos) << text;
  EXPECT_EQ(text.find("signature="), std::string::npos) << text;
  EXPECT_EQ(text.find("inner"), std::string::npos) << text;
  // Every value element is still there, holding x alone.
  size_t values = 0;
  const std::string open = "<ds:DigestValue>";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    ++values;
    const size_t start = at + open.size();
    const std::string value = text.substr(start, text.find('<', start) - start);
    EXPECT_EQ(value.find_first_not_of('x'), std::string::npos) << value;
  }
  EXPECT_EQ(values, 2u * count + 1);  // the inner one went with the outer one's text
  EXPECT_NE(text.find("<ds:SignatureValue>" + std::string(15, 'x') + "</ds:SignatureValue>"),
            std::string::npos)
      << text;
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
      envelope("", "<nvpReply xmlns=\"urn:x\">decision=ACCEPT\n"
                   "holderName=\xc3\xa9lodie-martin-xx</nvpReply>");
  const std::string text = masked(SafeFields::REPLY, reply);
  EXPECT_EQ(text.find("ACCEPT"), std::string::npos) << text;
  EXPECT_EQ(text.find("martin"), std::string::npos) << text;
  EXPECT_NE(text.find("<nvpReply xmlns=\"urn:x\">xxxxxxxx"), std::string::npos) << text;
}

// What a child process found after maskings with the nth allocation
// failing (bits).
enum : int {
  kReached = 1,   // the masking made at least n allocations
  kHeapGrew = 2,  // it left blocks behind
  kShown = 4,     // its copy showed a value that the masking hides
};

bool shows_a_secret(const char* text) {
  return text != nullptr &&
         (strstr(text, "7319") != nullptr || strstr(text, kCardNumber) != nullptr);
}

// One masking with the nth allocation failing; whether it was reached.
bool mask_failing(long n, const XMLCh* ns, const std::string& text, int* found) {
  allocfail::fail_nth(n);
  char* masked_text = tarv_mask_message_text(SafeFields::REPLY, ns, text.c_str());
  const bool reached = allocfail::disarm();
  if (shows_a_secret(masked_text)) *found |= kShown;
  free(masked_text);
  return reached;
}

// The failure is made twice and the second one measured: the first may
// build state that the XML library keeps for good on that error path.
int mask_with_failure(long n, const std::string& text) {
  const X ns(kNamespace);
  int found = 0;
  if (!mask_failing(n, ns, text, &found)) return found;
  allocfail::report_failures_to(-1);  // the first report is the one read
  const size_t heap = allocfail::live_heap_bytes();
  mask_failing(n, ns, text, &found);
  found |= kReached;
  if (allocfail::live_heap_bytes() != heap) found |= kHeapGrew;
  return found;
}

// Every allocation of the masking made to fail in turn, each in a child
// process: the copy is either missing or shows nothing that the masking
// hides, whatever step failed (the parse, the lookups, setting values
// aside, the serialisation), and our code leaves no block behind. Blocks
// that Xerces-C leaves when an allocation fails inside it are its own.
TEST(MessageMasking, FailedAllocationNeverLetsAValueThroughNorLeaks) {
  ASSERT_TRUE(allocfail::heap_measure_is_exact())
      << "run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0, as ctest does";
  const std::string quoting = "<c:nvpReply>cardVerificationValue=7319\ncardNumber=" +
                              std::string(kCardNumber) + "</c:nvpReply>";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"reply", envelope("", "<c:nvpReply xmlns:c=\"urn:x\">cardVerificationValue=7319\n"
                             "cardNumber=" + std::string(kCardNumber) + "</c:nvpReply>")},
      {"fault", envelope("", "<s:Fault xmlns:c=\"urn:x\"><faultcode>c:ServerError</faultcode>"
                             "<faultstring>7319</faultstring><detail><c:requestID>0123456789"
                             "</c:requestID>" + quoting + "<q:note xmlns:q=\"urn:echo:" +
                             std::string(kCardNumber) + ";cvv=7319\" q:at=\"1\"/></detail>"
                             "</s:Fault>")},
      {"names", "<?pi7319 x?>" +
                    envelope("", "<c:replyMessage xmlns:c=\"urn:x\" xmlns:q=\"urn:" +
                                     std::string(kCardNumber) + "\"><?pi7319 x?><q:a q:b=\"1\">"
                                     "x</q:a></c:replyMessage>")},
  };
  for (const auto& c : cases) {
    const std::string reference = masked(SafeFields::REPLY, c.text);  // fills one-time state
    ASSERT_FALSE(shows_a_secret(reference.c_str())) << reference;
    long failures = 0;
    for (long n = 1;; ++n) {
      const allocfail::ChildRun run = allocfail::run_in_child(
          n,
          [](long nth, const void* text) {
            return mask_with_failure(nth, *static_cast<const std::string*>(text));
          },
          &c.text);
      ASSERT_NE(-1, run.status) << c.name << ", allocation " << n;
      const int status = run.status;
      ASSERT_TRUE(WIFEXITED(status)) << c.name << ", allocation " << n;
      const int found = WEXITSTATUS(status);
      EXPECT_EQ(0, found & kShown) << c.name << ", allocation " << n;
      if ((found & kReached) == 0) break;
      ++failures;
      if (!(run.reported && allocfail::inside_xml_libraries(run.caller))) {
        EXPECT_EQ(0, found & kHeapGrew) << c.name << ", allocation " << n;
      }
    }
    EXPECT_GT(failures, 20) << c.name;
  }
}

}  // namespace
