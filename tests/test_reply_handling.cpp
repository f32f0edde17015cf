// The reply handling driven directly: a transaction filled in by hand with
// the libcurl result, the HTTP status and a body, as the exchange leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hand_transaction.h"
#include "reply_handling.h"

namespace {

using handtx::HandTransaction;
using handtx::kNamespace;

const char kSoapNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kCardNumber[] = "4111111111111111";
const char kVerificationValue[] = "737";

// Wraps the body in soap:Envelope and soap:Body with no whitespace or prolog, so the envelope
// element is the document's first node; the XML-form tests prepend a comment or instruction to
// break exactly that.
std::string envelope(const std::string& body) {
  return std::string("<soap:Envelope xmlns:soap=\"") + kSoapNamespace + "\"><soap:Body>" + body +
         "</soap:Body></soap:Envelope>";
}

// Binds prefix c to ns, which defaults to kNamespace; passing another namespace, as the
// unreadable-reply test does with "urn:someone-else", leaves the nvpReply element where
// process_reply does not look, giving status 4.
std::string nvp_reply(const std::string& lines, const std::string& ns = kNamespace) {
  return envelope("<c:nvpReply xmlns:c=\"" + ns + "\">" + lines + "</c:nvpReply>");
}

std::string fault(const std::string& inside) {
  return envelope("<soap:Fault>" + inside + "</soap:Fault>");
}

// The fault code picks the status: in the dispatch table c:CriticalServerError gives 5,
// c:ServerError gives 6, and soap:Client or c:Servererror give 7. The faultstring is fixed as
// "refused".
std::string fault_with_code(const std::string& code) {
  return fault("<faultcode>" + code + "</faultcode><faultstring>refused</faultstring>");
}

// The names of the reply map's pairs, in iteration order.
std::vector<std::string> names_of(TarvMap* map) {
  std::vector<std::string> names;
  const char* name = nullptr;
  const char* value = nullptr;
  // Walks the map until tarv_get_next leaves name null; an empty map yields an empty vector.
  for (tarv_get_first(map, &name, &value); name != nullptr; tarv_get_next(map, &name, &value))
    names.push_back(name);
  // Sorting makes the comparison with Outcome::names independent of the order in which the map
  // hands out its pairs, so expected lists must be written sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// One row of the dispatch table: the transfer result fed in, then the return value and reply-map
// names expected back. run reads only the first three fields.
struct Outcome {
  CURLcode curl_code;
  long http_status;
  const char* body;  // NULL: no body arrived
  // The value process_reply must return for this input.
  int status;
  std::vector<std::string> names;  // sorted
};

// Sets the record fields as the exchange would leave them. A null body leaves the response unset,
// which process_reply reports differently from an empty string, as seen with "" versus nullptr in
// the unreadable-reply test.
int run(HandTransaction& t, const Outcome& o) {
  t.record.curl_code = o.curl_code;
  t.record.http_status = o.http_status;
  if (o.body != nullptr) t.set_response(o.body);
  return process_reply(&t.record);
}

// The table shows the order of decisions. Any curl code other than CURLE_OK wins over the HTTP
// status, even 200 with a full reply (CURLE_PARTIAL_FILE gives 3). Receive-side and timeout codes
// give 3, and connect, send and TLS codes give 2. With CURLE_OK, 200 parses the reply, 500 reads a
// fault, 504 gives 3, and any other status, 201 and 302 included, gives 8.
TEST(ProcessReply, DispatchesOnTheCurlCodeThenTheHttpStatus) {
  const std::string reply = nvp_reply("decision=ACCEPT\nreasonCode=100");
  const std::string critical = fault_with_code("c:CriticalServerError");
  const std::string server = fault_with_code("c:ServerError");
  const std::string client = fault_with_code("soap:Client");
  // Differs from c:ServerError only in case, and falls to 7: the code is compared
  // case-sensitively.
  const std::string lower = fault_with_code("c:Servererror");
  const std::vector<std::string> error = {"_errorInfo"};
  // A 504 and every other HTTP error keep the body as _rawReply, while failed transfers carry only
  // _errorInfo.
  const std::vector<std::string> raw_error = {"_errorInfo", "_rawReply"};
  const std::vector<std::string> fault_pairs = {"_faultCode", "_faultDocument", "_faultString"};
  const Outcome cases[] = {
      {CURLE_OK, 200, reply.c_str(), 0, {"decision", "reasonCode"}},
      {CURLE_OK, 500, critical.c_str(), 5, fault_pairs},
      {CURLE_OK, 500, server.c_str(), 6, fault_pairs},
      {CURLE_OK, 500, client.c_str(), 7, fault_pairs},
      {CURLE_OK, 500, lower.c_str(), 7, fault_pairs},
      {CURLE_OK, 504, "gateway timed out", 3, raw_error},
      {CURLE_OK, 504, nullptr, 3, raw_error},
      {CURLE_OK, 503, "busy", 8, raw_error},
      {CURLE_OK, 404, reply.c_str(), 8, raw_error},
      {CURLE_OK, 302, nullptr, 8, raw_error},
      {CURLE_OK, 201, reply.c_str(), 8, raw_error},
      {CURLE_PARTIAL_FILE, 200, reply.c_str(), 3, error},
      {CURLE_WRITE_ERROR, 200, nullptr, 3, error},
      {CURLE_OUT_OF_MEMORY, 0, nullptr, 3, error},
      {CURLE_OPERATION_TIMEDOUT, 0, nullptr, 3, error},
      {CURLE_GOT_NOTHING, 0, nullptr, 3, error},
      {CURLE_RECV_ERROR, 200, nullptr, 3, error},
      {CURLE_UNSUPPORTED_PROTOCOL, 0, nullptr, 2, error},
      {CURLE_COULDNT_RESOLVE_HOST, 0, nullptr, 2, error},
      {CURLE_COULDNT_CONNECT, 0, nullptr, 2, error},
      {CURLE_SSL_CONNECT_ERROR, 0, nullptr, 2, error},
      {CURLE_PEER_FAILED_VERIFICATION, 0, nullptr, 2, error},
      {CURLE_SEND_ERROR, 0, nullptr, 2, error},
      {CURLE_SSL_CERTPROBLEM, 0, nullptr, 2, error},
  };
  for (const Outcome& o : cases) {
    // A fresh transaction per row, so no reply pairs from one case reach the next.
    HandTransaction t;
    ASSERT_TRUE(t.computed);
    // Label such as "0/200" or "28/0" (curl code, then status), printed with any failed
    // expectation.
    const std::string label = std::to_string(o.curl_code) + "/" + std::to_string(o.http_status);
    EXPECT_EQ(run(t, o), o.status) << label;
    EXPECT_EQ(names_of(t.reply), o.names) << label;
  }
}

// _errorInfo is the numeric curl code, " : ", then the text in curl_error. For example,
// CURLE_OPERATION_TIMEDOUT and the timeout text give "28 : Operation timed out after 1000
// milliseconds".
TEST(ProcessReply, FailedTransferReportsTheCodeAndLibcurlsText) {
  HandTransaction t;
  // Stands in for the text libcurl writes into the transfer's error buffer.
  strcpy(t.record.curl_error, "Operation timed out after 1000 milliseconds");
  EXPECT_EQ(run(t, {CURLE_OPERATION_TIMEDOUT, 0, nullptr, 3, {}}), 3);
  EXPECT_STREQ(t.reply_value("_errorInfo"), "28 : Operation timed out after 1000 milliseconds");

  HandTransaction quiet;  // libcurl wrote no text
  EXPECT_EQ(run(quiet, {CURLE_COULDNT_CONNECT, 0, nullptr, 2, {}}), 2);
  // With an empty error text the separator's trailing space stays.
  EXPECT_STREQ(quiet.reply_value("_errorInfo"), "7 : ");

  HandTransaction unknown;  // a code beyond the receive class
  // A numeric code not listed in the receive class lands in status 2, not 3.
  EXPECT_EQ(run(unknown, {static_cast<CURLcode>(97), 0, nullptr, 2, {}}), 2);
  EXPECT_STREQ(unknown.reply_value("_errorInfo"), "97 : ");
}

// Statuses other than 504 give 8 with the body kept verbatim and "HTTP Error". A 504 with no body
// gives 3, and _rawReply holds the placeholder text instead of being left out.
TEST(ProcessReply, HttpErrorKeepsTheBodyOrSaysNoneCame) {
  HandTransaction with_body;
  EXPECT_EQ(run(with_body, {CURLE_OK, 404, "<html>not here</html>", 8, {}}), 8);
  EXPECT_STREQ(with_body.reply_value("_rawReply"), "<html>not here</html>");
  EXPECT_STREQ(with_body.reply_value("_errorInfo"), "HTTP Error");

  HandTransaction without;
  EXPECT_EQ(run(without, {CURLE_OK, 504, nullptr, 3, {}}), 3);
  EXPECT_STREQ(without.reply_value("_rawReply"), "(no response available)");
}

TEST(ProcessReply, NvpReplyLinesBecomePairs) {
  HandTransaction t;
  // Trailing newline, a second "=", an empty value, an empty name, a carriage
  // return (a reference: the parser turns a raw CR LF into LF), a line without
  // "=", a repeated name and decoded references.
  const std::string lines =
      "requestId=0123\ndecision=ACCEPT\nnote=a=b\nempty=\n=nameless\ncr=kept&#13;\n"
      "no pair here\n\nrepeat=first\nrepeat=second\namp=fish &amp; chips &lt;3 &#65;\n";
  // The trailing newline and the empty line produce no extra pair beyond those asserted below.
  EXPECT_EQ(run(t, {CURLE_OK, 200, nvp_reply(lines).c_str(), 0, {}}), 0);
  EXPECT_EQ(tarv_get_count(t.reply), 9);
  EXPECT_STREQ(t.reply_value("requestId"), "0123");
  // Only the first "=" splits the line; the rest stays in the value.
  EXPECT_STREQ(t.reply_value("note"), "a=b");
  EXPECT_STREQ(t.reply_value("empty"), "");
  // A line starting with "=" is stored under the empty name, not dropped.
  EXPECT_STREQ(t.reply_value(""), "nameless");
  EXPECT_STREQ(t.reply_value("cr"), "kept\r");
  // Looking up a repeated name gives the later line's value.
  EXPECT_STREQ(t.reply_value("repeat"), "second");
  // Character and entity references are decoded by the XML parser before the lines are split.
  EXPECT_STREQ(t.reply_value("amp"), "fish & chips <3 A");
}

// Every case returns 4 and leaves exactly two pairs, the body verbatim as _rawReply plus
// _errorInfo. Namespace mismatch, an empty or absent nvpReply give the fixed message; bodies the
// parser rejects, "" included, carry the parser's own text, which is not compared.
TEST(ProcessReply, UnreadableReplyIsReportedWithTheBody) {
  const std::string other_namespace = nvp_reply("decision=ACCEPT", "urn:someone-else");
  // An nvpReply with no text counts as missing content, not as an empty map with status 0.
  const std::string empty_nvp = nvp_reply("");
  const std::string no_nvp = envelope("<c:other xmlns:c=\"urn:x\">decision=ACCEPT</c:other>");
  // The DOCTYPE declaring an external entity ends as a parse failure with status 4. The pair count
  // of 2 shows no pair built from the entity reaches the map.
  const std::string doctype =
      "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + nvp_reply("a=&e;");
  const struct {
    const char* body;
    const char* message;  // NULL: the parser's own text
  } cases[] = {
      {other_namespace.c_str(), "Failed to get nvpReply content."},
      {empty_nvp.c_str(), "Failed to get nvpReply content."},
      {no_nvp.c_str(), "Failed to get nvpReply content."},
      {"", nullptr},
      {"this is not XML", nullptr},
      {"<a><b></a>", nullptr},
      {doctype.c_str(), nullptr},
  };
  for (const auto& c : cases) {
    HandTransaction t;
    EXPECT_EQ(run(t, {CURLE_OK, 200, c.body, 4, {}}), 4) << c.body;
    EXPECT_EQ(tarv_get_count(t.reply), 2) << c.body;
    EXPECT_STREQ(t.reply_value("_rawReply"), c.body);
    ASSERT_NE(t.reply_value("_errorInfo"), nullptr);
    if (c.message != nullptr) {
      EXPECT_STREQ(t.reply_value("_errorInfo"), c.message);
    }
  }

  // A null body skips the parser and gets its own message and the placeholder, unlike "" above.
  HandTransaction none;
  EXPECT_EQ(run(none, {CURLE_OK, 200, nullptr, 4, {}}), 4);
  EXPECT_STREQ(none.reply_value("_rawReply"), "(no response available)");
  EXPECT_STREQ(none.reply_value("_errorInfo"), "Soap envelope is missing in the reply.");
}

// set_response is given bytes past a NUL, but parsing and _rawReply stop at the first NUL. The
// trailing REJECT element is never read, and the 404 body is kept as "not xml".
TEST(ProcessReply, BodyIsReadUpToItsFirstNulByte) {
  HandTransaction t;
  std::string body = nvp_reply("decision=ACCEPT");
  body += std::string(1, '\0') + "<tail>decision=REJECT</tail>";
  // Filled in directly rather than through run, whose const char* body would end at the NUL before
  // reaching set_response.
  t.record.curl_code = CURLE_OK;
  t.record.http_status = 200;
  t.set_response(body);
  EXPECT_EQ(process_reply(&t.record), 0);
  EXPECT_STREQ(t.reply_value("decision"), "ACCEPT");

  HandTransaction broken;
  const std::string half = "not xml";
  broken.record.http_status = 404;
  broken.set_response(half + std::string(1, '\0') + "hidden");
  EXPECT_EQ(process_reply(&broken.record), 8);
  EXPECT_STREQ(broken.reply_value("_rawReply"), "not xml");
}

// The XML form: a request document makes the reply read as replyMessage.
const char kRequestDocument[] =
    "<requestMessage xmlns=\"urn:schemas-tarvelon-com:transaction-data-1.9\">"
    "<merchantID>handmerchant</merchantID></requestMessage>";

// Puts replyMessage in kNamespace as the default namespace inside the envelope, the form the XML
// path extracts.
std::string xml_reply(const std::string& inside) {
  return envelope(std::string("<replyMessage xmlns=\"") + kNamespace + "\">" + inside +
                  "</replyMessage>");
}

// With a request document set, the reply is read in the XML form. The only pair is _xmlDocument:
// the replyMessage element serialized on its own, envelope removed, namespace declaration kept.
// Card numbers stay unmasked.
TEST(ProcessReply, XmlReplyIsReducedToItsReplyMessage) {
  HandTransaction t;
  t.set_request_document(kRequestDocument);
  // Guards that set_request_document stored a document, without which the reply would be read as
  // NVP.
  ASSERT_NE(t.record.request_document, nullptr);
  const std::string body =
      xml_reply("<requestId>0123</requestId><card><number>4111111111111111</number></card>");
  EXPECT_EQ(run(t, {CURLE_OK, 200, body.c_str(), 0, {"_xmlDocument"}}), 0);
  const std::string document = t.reply_value("_xmlDocument");
  EXPECT_EQ(document.find("Envelope"), std::string::npos) << document;
  EXPECT_NE(document.find(std::string("<replyMessage xmlns=\"") + kNamespace + "\">"),
            std::string::npos)
      << document;
  // The map holds the document as it came: masking is for the log only.
  EXPECT_NE(document.find("<number>4111111111111111</number>"), std::string::npos) << document;

  // A prefix declared only on the envelope is declared again on the element.
  HandTransaction prefixed;
  prefixed.set_request_document(kRequestDocument);
  // Prefix c is declared only on the Envelope. The serialized replyMessage must carry xmlns:c
  // itself to stay well-formed once the envelope is cut away.
  const std::string prefixed_body =
      std::string("<soap:Envelope xmlns:soap=\"") + kSoapNamespace + "\" xmlns:c=\"" + kNamespace +
      "\"><soap:Body><c:replyMessage><c:decision>ACCEPT</c:decision></c:replyMessage>"
      "</soap:Body></soap:Envelope>";
  EXPECT_EQ(run(prefixed, {CURLE_OK, 200, prefixed_body.c_str(), 0, {"_xmlDocument"}}), 0);
  const std::string reduced = prefixed.reply_value("_xmlDocument");
  EXPECT_NE(reduced.find(std::string("xmlns:c=\"") + kNamespace + "\""), std::string::npos)
      << reduced;
}

// Each case returns 4 with only _errorInfo and _rawReply. A replyMessage in another namespace is
// not found. A comment or processing instruction before the envelope, or a bare replyMessage,
// fails the check that the first node is the envelope.
TEST(ProcessReply, XmlReplyThatCannotBeReducedIsReported) {
  const std::string in_other_namespace = envelope("<replyMessage xmlns=\"urn:x\"/>");
  const std::string comment_first = "<!-- before -->" + xml_reply("<decision>ACCEPT</decision>");
  const std::string instruction_first = "<?note before?>" + xml_reply("<decision>A</decision>");
  const std::string bare = std::string("<replyMessage xmlns=\"") + kNamespace +
                           "\"><decision>ACCEPT</decision></replyMessage>";
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {in_other_namespace.c_str(), "Failed to get replyMessage node."},
      {comment_first.c_str(), "Reply document does not begin with the SOAP envelope."},
      {instruction_first.c_str(), "Reply document does not begin with the SOAP envelope."},
      {bare.c_str(), "Reply document does not begin with the SOAP envelope."},
  };
  for (const auto& c : cases) {
    HandTransaction t;
    t.set_request_document(kRequestDocument);
    EXPECT_EQ(run(t, {CURLE_OK, 200, c.body, 4, {}}), 4) << c.body;
    EXPECT_STREQ(t.reply_value("_errorInfo"), c.message) << c.body;
    EXPECT_STREQ(t.reply_value("_rawReply"), c.body);
    EXPECT_EQ(tarv_get_count(t.reply), 2) << c.body;
  }
}

// A readable fault fills _faultCode, _faultString, _faultDocument and, from the detail,
// _faultRequestID when requestID is in kNamespace. It gives no _errorInfo, and c:ServerError gives
// 6.
TEST(ProcessReply, FaultPartsAreTakenWhenPresent) {
  HandTransaction full;
  const std::string body = fault(
      std::string("<faultcode>c:ServerError</faultcode><faultstring>try again</faultstring>"
                  "<detail><c:requestID xmlns:c=\"") +
      kNamespace + "\">0987</c:requestID></detail>");
  EXPECT_EQ(run(full, {CURLE_OK, 500, body.c_str(), 6, {}}), 6);
  EXPECT_STREQ(full.reply_value("_faultCode"), "c:ServerError");
  EXPECT_STREQ(full.reply_value("_faultString"), "try again");
  EXPECT_STREQ(full.reply_value("_faultRequestID"), "0987");
  const std::string document = full.reply_value("_faultDocument");
  EXPECT_NE(document.find("<faultstring>try again</faultstring>"), std::string::npos) << document;
  EXPECT_EQ(full.reply_value("_errorInfo"), nullptr);

  // Only the code is required; a request id in another namespace is not ours.
  HandTransaction bare;
  const std::string bare_body =
      fault("<faultcode>c:CriticalServerError</faultcode><requestID>1</requestID>");
  EXPECT_EQ(run(bare, {CURLE_OK, 500, bare_body.c_str(), 5, {}}), 5);
  EXPECT_EQ(tarv_get_count(bare.reply), 2);
  EXPECT_EQ(bare.reply_value("_faultRequestID"), nullptr);
}

// A faultcode that is absent, empty, or in the soap namespace instead of no namespace gives 4 with
// "Fault code is missing.". _faultDocument is still stored, and _rawReply is not. A missing body
// gets the placeholder, and a non-XML body keeps _rawReply with the parser's exception text.
TEST(ProcessReply, FaultThatCannotBeReadIsReported) {
  const std::string no_code = fault("<faultstring>no code</faultstring>");
  const std::string prefixed = fault("<soap:faultcode>soap:Server</soap:faultcode>");
  const std::string empty_code = fault("<faultcode/>");
  for (const std::string& body : {no_code, prefixed, empty_code}) {
    HandTransaction t;
    EXPECT_EQ(run(t, {CURLE_OK, 500, body.c_str(), 4, {}}), 4) << body;
    EXPECT_STREQ(t.reply_value("_errorInfo"), "Fault code is missing.") << body;
    EXPECT_NE(t.reply_value("_faultDocument"), nullptr) << body;
    EXPECT_EQ(t.reply_value("_rawReply"), nullptr) << body;
  }

  HandTransaction none;
  EXPECT_EQ(run(none, {CURLE_OK, 500, nullptr, 4, {}}), 4);
  EXPECT_STREQ(none.reply_value("_errorInfo"), "Fault document is missing.");
  EXPECT_STREQ(none.reply_value("_rawReply"), "(no response available)");

  HandTransaction garbage;
  EXPECT_EQ(run(garbage, {CURLE_OK, 500, "Internal Server Error", 4, {}}), 4);
  EXPECT_STREQ(garbage.reply_value("_rawReply"), "Internal Server Error");
  EXPECT_NE(std::string(garbage.reply_value("_errorInfo")).find("Exception"), std::string::npos);
}

// ---- log entries ----------------------------------------------------------

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The next search starts one past the previous match, so overlapping matches count:
  // count_of("aaa", "aa") is 2.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// merchantReferenceCode should appear in the clear in the logs below, while cardNumber is masked
// and cardVerificationValue must not appear with its value.
const std::string kSensitiveLines = std::string("requestId=0123\ndecision=ACCEPT\ncardNumber=") +
                                    kCardNumber + "\ncardVerificationValue=" +
                                    kVerificationValue + "\nmerchantReferenceCode=order-77";

TEST(ProcessReplyLog, NvpReplyEntryIsTheMaskedReplyMap) {
  HandTransaction t;
  // Without log_ready nothing is written (see the last test).
  t.record.log_ready = true;
  EXPECT_EQ(run(t, {CURLE_OK, 200, nvp_reply(kSensitiveLines).c_str(), 0, {}}), 0);
  // The reply map keeps the clear number; masking applies only to what is logged.
  EXPECT_STREQ(t.reply_value("cardNumber"), kCardNumber);
  const std::string log = t.log();
  // Entry types are padded to ten characters, so this counts REPLY entries and nothing that merely
  // contains the word.
  EXPECT_EQ(count_of(log, "REPLY     "), 1u) << log;
  EXPECT_NE(log.find("merchantReferenceCode=order-77"), std::string::npos) << log;
  // 16 digits masked as first four, eight x's, last four.
  EXPECT_NE(log.find("cardNumber=4111xxxxxxxx1111"), std::string::npos) << log;
  EXPECT_EQ(log.find(kCardNumber), std::string::npos) << log;
  EXPECT_EQ(log.find("cardVerificationValue=737"), std::string::npos) << log;
}

// In the XML form the REPLY entry is the _xmlDocument with element text masked the same way: 4111,
// eight x's, 1111.
TEST(ProcessReplyLog, XmlReplyEntryIsTheMaskedDocument) {
  HandTransaction t;
  t.record.log_ready = true;
  t.set_request_document(kRequestDocument);
  const std::string body =
      xml_reply(std::string("<merchantReferenceCode>order-77</merchantReferenceCode>"
                            "<cardNumber>") +
                kCardNumber + "</cardNumber>");
  EXPECT_EQ(run(t, {CURLE_OK, 200, body.c_str(), 0, {}}), 0);
  EXPECT_NE(std::string(t.reply_value("_xmlDocument")).find(kCardNumber), std::string::npos);
  const std::string log = t.log();
  EXPECT_EQ(count_of(log, "REPLY     "), 1u) << log;
  EXPECT_NE(log.find("<merchantReferenceCode>order-77</merchantReferenceCode>"), std::string::npos)
      << log;
  EXPECT_NE(log.find("<cardNumber>4111xxxxxxxx1111</cardNumber>"), std::string::npos) << log;
  EXPECT_EQ(log.find(kCardNumber), std::string::npos) << log;
}

TEST(ProcessReplyLog, ReceivedBodyEntryShowsNoMaskableValue) {
  for (bool xml_form : {false, true}) {
    // With tarvInternalLogSignedMessages set, the REPLY entry is the received envelope masked,
    // replacing the masked-map entry rather than adding to it.
    HandTransaction t(handtx::Config{{"tarvInternalLogSignedMessages", "true"}});
    ASSERT_TRUE(t.computed);
    t.record.log_ready = true;
    if (xml_form) t.set_request_document(kRequestDocument);
    const std::string body =
        xml_form ? xml_reply(std::string("<cardNumber>") + kCardNumber + "</cardNumber>")
                 : nvp_reply(kSensitiveLines);
    EXPECT_EQ(run(t, {CURLE_OK, 200, body.c_str(), 0, {}}), 0);
    const std::string log = t.log();
    // One entry, the body as received but masked, and no masked-map entry.
    EXPECT_EQ(count_of(log, "REPLY     "), 1u) << log;
    EXPECT_NE(log.find("Envelope"), std::string::npos) << log;
    EXPECT_EQ(log.find(kCardNumber), std::string::npos) << log;
    EXPECT_EQ(log.find("cardVerificationValue=737"), std::string::npos) << log;
  }
}

// The map keeps the echoed card number in _faultDocument and _faultString. In both settings of
// tarvInternalLogSignedMessages the single FAULT entry shows the faultstring element without the
// number.
TEST(ProcessReplyLog, FaultEntryShowsNoMaskableValue) {
  // A gateway may echo request values in its fault string or detail.
  const std::string body = fault(std::string("<faultcode>c:ServerError</faultcode>") +
                                 "<faultstring>card " + kCardNumber + " refused</faultstring>" +
                                 "<detail><cardNumber>" + kCardNumber + "</cardNumber></detail>");
  for (const char* signed_messages : {"0", "1"}) {
    HandTransaction t(handtx::Config{{"tarvInternalLogSignedMessages", signed_messages}});
    t.record.log_ready = true;
    EXPECT_EQ(run(t, {CURLE_OK, 500, body.c_str(), 6, {}}), 6);
    EXPECT_NE(std::string(t.reply_value("_faultDocument")).find(kCardNumber), std::string::npos);
    EXPECT_NE(std::string(t.reply_value("_faultString")).find(kCardNumber), std::string::npos);
    const std::string log = t.log();
    EXPECT_EQ(count_of(log, "FAULT     "), 1u) << log;
    EXPECT_NE(log.find("<faultstring>"), std::string::npos) << log;
    EXPECT_EQ(log.find(kCardNumber), std::string::npos) << log;
  }
}

// A reply the parser cannot read is reported with the parser's message,
// which quotes nothing of the reply's values: the ERROR entry shows no card
// number, whatever byte stands before it.
TEST(ProcessReplyLog, ParseFailureEntryQuotesNoValue) {
  // Each body breaks the parser next to a card number: a byte the parser rejects as invalid UTF-8,
  // or an entity reference whose name begins with the digits. Each expected message names the byte
  // or prints '...' instead of reply text.
  const struct {
    long http_status;
    std::string body;
    const char* message;
  } cases[] = {
      {200, nvp_reply(std::string("cardNumber=\xE9") + kCardNumber),
       "SAXException: invalid UTF-8 sequence starting with byte 0xE9"},
      {500, fault(std::string("<faultstring>caf\xE9\n") + kCardNumber + "</faultstring>"),
       "SAXException: invalid UTF-8 sequence starting with byte 0xE9"},
      {200, nvp_reply(std::string("cardNumber=&c") + kCardNumber + ";"),
       "SAXException: entity '...' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    HandTransaction t;
    t.record.log_ready = true;
    EXPECT_EQ(run(t, {CURLE_OK, c.http_status, c.body.c_str(), 4, {}}), 4);
    EXPECT_STREQ(t.reply_value("_errorInfo"), c.message);
    const std::string log = t.log();
    // An ERROR entry is its padded type, " > ", the message and a newline.
    EXPECT_NE(log.find(std::string("ERROR      > ") + c.message + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(kCardNumber), std::string::npos) << log;
  }
}

// Markup inside a reply's value (the gateway echoing a field as it was sent)
// makes a name of it: the parser's message reads "..." for every name it
// quotes of the reply, in the reply and in the log of every mode.
TEST(ProcessReplyLog, ParseFailureQuotesNoNameOfTheReply) {
  // Markup in a value makes the card number part of an element, prefix or namespace-attribute
  // name. Each expected message prints '...' for it, and the map holds only _errorInfo and
  // _rawReply.
  const std::string card(kCardNumber);
  const struct {
    long http_status;
    std::string body;
    const char* message;
  } cases[] = {
      {200, nvp_reply("decision=ACCEPT\naccountNumber=<a" + card + ">\nreasonCode=100"),
       "SAXException: expected end of tag '...'"},
      {200, nvp_reply("accountNumber=<x xmlns:p" + card + "=\"\"/>"),
       "SAXException: invalid namespace value in prefix-namespace mapping '...'"},
      {200, nvp_reply("accountNumber=<p" + card + ":x/>"),
       "SAXException: prefix '...' can not be resolved to namespace URI"},
      {500, fault("<faultstring>accountNumber=<a" + card + "></faultstring>"),
       "SAXException: expected end of tag '...'"},
      {500, fault("<faultstring>accountNumber=<x xmlns:p" + card + "=\"\"/></faultstring>"),
       "SAXException: invalid namespace value in prefix-namespace mapping '...'"},
  };
  const struct {
    const char* name;
    bool log_ready;
    const char* signed_messages;
  } modes[] = {{"log off", false, "0"}, {"masked log", true, "0"}, {"signed log", true, "1"}};
  for (const auto& mode : modes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + ": " + c.body);
      HandTransaction t(handtx::Config{{"tarvInternalLogSignedMessages", mode.signed_messages}});
      t.record.log_ready = mode.log_ready;
      EXPECT_EQ(run(t, {CURLE_OK, c.http_status, c.body.c_str(), 4, {}}), 4);
      EXPECT_EQ(names_of(t.reply), (std::vector<std::string>{"_errorInfo", "_rawReply"}));
      EXPECT_STREQ(t.reply_value("_errorInfo"), c.message);
      const std::string log = t.log();
      EXPECT_EQ(log.find(kCardNumber), std::string::npos) << log;
      if (mode.log_ready) {
        EXPECT_NE(log.find(std::string("ERROR      > ") + c.message + "\n"), std::string::npos)
            << log;
      }
    }
  }
}

TEST(ProcessReplyLog, EntriesOfEachOutcomeInOrder) {
  // Not XML at all, so status 4 with the parser's message; with signed messages logged the
  // received body is written first as REPLY, masked.
  const std::string unreadable = "card " + std::string(kCardNumber) + " <broken";
  const std::string codeless = fault("<x/>");
  // Unprefixed ServerError gives 6 like c:ServerError, so the prefix does not decide the status,
  // while case does (c:Servererror gives 7).
  const std::string server = fault_with_code("ServerError");
  const struct {
    bool signed_messages;
    Outcome outcome;
    std::vector<std::string> types;
  } cases[] = {
      {false, {CURLE_COULDNT_CONNECT, 0, nullptr, 2, {}}, {"ERROR     "}},
      {false, {CURLE_OK, 404, "x", 8, {}}, {"ERROR     "}},
      {false, {CURLE_OK, 200, nullptr, 4, {}}, {"ERROR     "}},
      {false, {CURLE_OK, 200, unreadable.c_str(), 4, {}}, {"ERROR     "}},
      {true, {CURLE_OK, 200, unreadable.c_str(), 4, {}}, {"REPLY     ", "ERROR     "}},
      {true, {CURLE_OK, 500, codeless.c_str(), 4, {}}, {"FAULT     ", "ERROR     "}},
      {false, {CURLE_OK, 500, server.c_str(), 6, {}}, {"FAULT     "}},
      {false, {CURLE_OK, 500, "nope", 4, {}}, {"ERROR     "}},
  };
  for (const auto& c : cases) {
    HandTransaction t(handtx::Config{{"tarvInternalLogSignedMessages", c.signed_messages ? "1" : "0"}});
    t.record.log_ready = true;
    EXPECT_EQ(run(t, c.outcome), c.outcome.status);
    const std::string log = t.log();
    std::vector<std::string> types;
    // A new log file begins with its file-start entry, which is not ours.
    for (size_t at = log.find(" > "); at != std::string::npos; at = log.find(" > ", at + 1))
      if (log.compare(at - 10, 10, "FILESTART ") != 0) types.push_back(log.substr(at - 10, 10));
    EXPECT_EQ(types, c.types) << log;
    EXPECT_EQ(log.find(kCardNumber), std::string::npos) << log;
  }
}

// With log_ready false even an HTTP error that would write an ERROR entry leaves the log empty.
TEST(ProcessReplyLog, NothingIsWrittenBeforeTheLogIsReady) {
  HandTransaction t;
  EXPECT_EQ(run(t, {CURLE_OK, 404, "x", 8, {}}), 8);
  EXPECT_EQ(t.log(), "");
}

}  // namespace
